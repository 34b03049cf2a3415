// Line format names and the ";NAME" suffix of an action.
#include "daemon/formats/format_names.h"

#include "daemon/formats/json_format.h"
#include "daemon/formats/rfc3339_format.h"
#include "daemon/formats/rfc5424_format.h"
#include "daemon/formats/traditional_format.h"
#include "util/Ctype.h"

namespace hv {

namespace {

// Ties the format names a rule may use to the formats and builds the formatter for one.
// SplitFormatSuffix cuts the name off the action text, LineFormatByName looks it up, and
// MakeLineFormat creates the object. The first two are separate steps, so a split-off name may
// still be unknown.
struct NamedFormat {
  const char* name;
  LineFormatName format;
};

// LineFormatText uses the enum's number as an index here, so the first entries must keep the
// enum's order; aliases go after them.
constexpr NamedFormat kNames[] = {
    {"traditional", LineFormatName::kTraditional},
    {"rfc3339", LineFormatName::kRfc3339},
    {"rfc5424", LineFormatName::kRfc5424},
    {"json", LineFormatName::kJson},
    {"RSYSLOG_TraditionalFileFormat", LineFormatName::kTraditional},
    {"RSYSLOG_TraditionalForwardFormat", LineFormatName::kTraditional},
    {"RSYSLOG_FileFormat", LineFormatName::kRfc3339},
    {"RSYSLOG_SyslogProtocol23Format", LineFormatName::kRfc5424},
};

bool IsNameByte(char c) {
  return IsAlpha(static_cast<unsigned char>(c)) || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

// The match is exact, including case: "JSON" finds nothing.
std::optional<LineFormatName> LineFormatByName(std::string_view name) {
  for (const NamedFormat& entry : kNames)
    if (name == entry.name) return entry.format;
  return std::nullopt;
}

const char* LineFormatText(LineFormatName name) { return kNames[static_cast<int>(name)].name; }

const char* KnownLineFormats() { return "traditional, rfc3339, rfc5424, json"; }

// "/var/log/a.log ;json" becomes "/var/log/a.log" and returns "json". Whenever nothing is
// returned, the text is left unchanged.
std::optional<std::string> SplitFormatSuffix(std::string& action_text) {
  const std::size_t semicolon = action_text.rfind(';');
  if (semicolon == std::string::npos) return std::nullopt;
  const std::string_view word = std::string_view(action_text).substr(semicolon + 1);
  if (word.empty()) return std::nullopt;
  // Any other byte means that the semicolon belongs to the action itself, as in
  // "/var/log/a;b.log".
  for (char c : word)
    if (!IsNameByte(c)) return std::nullopt;
  // Copied before the resize, because word points into the text being cut.
  std::string name(word);
  std::size_t end = semicolon;
  while (end > 0 && (action_text[end - 1] == ' ' || action_text[end - 1] == '\t')) --end;
  action_text.resize(end);
  return name;
}

// Only rfc5424 takes notice of escape_msg.
std::unique_ptr<LineFormat> MakeLineFormat(LineFormatName name, bool escape_msg) {
  switch (name) {
    case LineFormatName::kRfc3339:
      return std::make_unique<Rfc3339Format>();
    case LineFormatName::kRfc5424:
      return std::make_unique<Rfc5424Format>(escape_msg);
    case LineFormatName::kJson:
      return std::make_unique<JsonFormat>();
    case LineFormatName::kTraditional:
      break;
  }
  return std::make_unique<TraditionalFormat>();
}

}  // namespace hv
