// The names of the line formats, the ";NAME" suffix that picks one for an
// action, and the one place where a format is made from its name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/formats/line_format.h"

namespace hv {

enum class LineFormatName : std::uint8_t { kTraditional, kRfc3339, kRfc5424, kJson };

// The format of a name: "traditional", "rfc3339", "rfc5424", "json", or the
// name of the rsyslog template that writes the same line
// ("RSYSLOG_TraditionalFileFormat", "RSYSLOG_FileFormat",
// "RSYSLOG_SyslogProtocol23Format", "RSYSLOG_TraditionalForwardFormat"),
// so that rules copied from rsyslog read the same. None for any other name.
std::optional<LineFormatName> LineFormatByName(std::string_view name);
const char* LineFormatText(LineFormatName name);
// "traditional, rfc3339, rfc5424, json", for error texts.
const char* KnownLineFormats();

// Splits a ";NAME" suffix off the end of an action text: the last ';' when
// what follows it is a word of letters, digits, '_' and '-'. The word is
// returned (known or not) and the text keeps what stood before the ';'
// without trailing blanks; without such a suffix the text is left as it
// is and nothing is returned (a ';' inside a path is no suffix).
std::optional<std::string> SplitFormatSuffix(std::string& action_text);

// A new format object of the name: each action has its own, with its own
// per-second caches. `escape_msg` (rfc5424 only) escapes control bytes of
// the MSG as the log files do; forwarding escapes the whole wire text itself.
std::unique_ptr<LineFormat> MakeLineFormat(LineFormatName name, bool escape_msg = true);

}  // namespace hv
