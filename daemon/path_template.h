// The path of a file action with properties of the message in it
// ("/var/log/remote/%HOSTNAME%.log"): read once when the rule is read,
// rendered for every message into a buffer that the caller reuses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/message_record.h"

namespace hv {

class PathTemplate {
 public:
  // The properties, named as rsyslog names them.
  enum class Property : std::uint8_t {
    kHostname,        // %HOSTNAME%: the host name the message is logged under
    kFromHostIp,      // %FROMHOST-IP%: the sender's address
    kProgramName,     // %PROGRAMNAME%: the tag without PID and colon
    kFacilityText,    // %SYSLOGFACILITY-TEXT%
    kSeverityText,    // %SYSLOGSEVERITY-TEXT%
    kYear,            // %$YEAR%, %$MONTH%, %$DAY%, %$HOUR%: of the message's time stamp
    kMonth,
    kDay,
    kHour,
  };

  PathTemplate() = default;
  // Reads the path. "%NAME%", NAME a letter or '$' followed by letters,
  // digits and '-', is a property (names are case-blind); any other '%' is
  // text. An unknown NAME makes a template that names no file (Error).
  static PathTemplate Parse(std::string_view path);

  // Why the path names no file ("unknown property ..."); empty when it names one.
  const std::string& Error() const { return error_; }
  // False for a fixed path (and one with an error): the file is opened
  // once, when the rule is read.
  bool HasProperties() const { return has_properties_; }
  // The bytes of the path that name the folder no value can leave: the text
  // before the first property, up to its last folder separator.
  std::size_t FixedFolderLength() const { return fixed_folder_length_; }
  // Replaces `out` with the path for the message. Each value from the
  // message is made safe (AppendSafePathValue), so the path never leads
  // outside the folder that the text before the first property names.
  void Render(const MessageRecord& record, std::string& out) const;
  // The same with another way of making each value safe (a NATS subject's
  // tokens, for instance); fixed text and numbers are written as they are.
  using AppendValue = void (*)(std::string& out, std::string_view value);
  void Render(const MessageRecord& record, std::string& out, AppendValue append) const;

 private:
  struct Piece {
    std::string text;  // fixed text, when not a property
    bool is_property = false;
    Property property = Property::kHostname;
  };
  std::vector<Piece> pieces_;
  bool has_properties_ = false;
  std::string error_;
  std::size_t fixed_folder_length_ = 0;
};

}  // namespace hv
