// Reading and rendering file paths with message properties.
#include "daemon/path_template.h"

#include <array>
#include <cstdio>

#include "daemon/safe_path_value.h"

namespace hv {

namespace {

// Splits a path with "%NAME%" properties into fixed and property pieces once, then joins the
// pieces into a concrete path for each message. Parse looks names up in the table below and gives
// either a complete template or one that carries only an error text. Render walks the pieces in
// order: text taken from the message goes through the append function, while fixed text and the
// padded date numbers are written directly. Rendering changes nothing but the caller's buffer, so
// one parsed template serves any number of messages.
struct PropertyName {
  std::string_view name;
  PathTemplate::Property property;
};

constexpr std::array<PropertyName, 9> kPropertyNames = {{
    {"HOSTNAME", PathTemplate::Property::kHostname},
    {"FROMHOST-IP", PathTemplate::Property::kFromHostIp},
    {"PROGRAMNAME", PathTemplate::Property::kProgramName},
    {"SYSLOGFACILITY-TEXT", PathTemplate::Property::kFacilityText},
    {"SYSLOGSEVERITY-TEXT", PathTemplate::Property::kSeverityText},
    {"$YEAR", PathTemplate::Property::kYear},
    {"$MONTH", PathTemplate::Property::kMonth},
    {"$DAY", PathTemplate::Property::kDay},
    {"$HOUR", PathTemplate::Property::kHour},
}};

// rsyslog's names of facilities and severities, so that the files are named
// as an rsyslog configuration names them.
constexpr std::array<const char*, 24> kFacilityTexts = {
    "kern",   "user",   "mail",   "daemon", "auth",   "syslog", "lpr",    "news",
    "uucp",   "cron",   "authpriv", "ftp", "ntp",    "audit",  "alert",  "clock",
    "local0", "local1", "local2", "local3", "local4", "local5", "local6", "local7"};
// The position is the severity code, from 0 for "emerg" to 7 for "debug", so the order must not
// change.
constexpr std::array<const char*, 8> kSeverityTexts = {"emerg",   "alert",  "crit", "err",
                                                      "warning", "notice", "info", "debug"};

// A name begins with a letter or '$': "%-%" and "50%" stay text.
bool NameByte(char c, bool first) {
  if (first) return c == '$' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Only `text` is folded, so `upper` must already be in upper case, as the names in the table are.
bool EqualsUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// The length of "NAME%" that follows a '%' at the start of `s`; 0 when no
// name and closing '%' follow.
std::size_t NameLength(std::string_view s) {
  // For "$DAY%.log" the scan stops at the '%' at index 4 and gives 4; the closing '%' is not
  // counted.
  std::size_t i = 0;
  while (i < s.size() && NameByte(s[i], i == 0)) ++i;
  if (i == 0 || i == s.size() || s[i] != '%') return 0;
  return i;
}

// The width is a minimum filled with zeros: month 3 at width 2 gives "03".
void AppendNumber(std::string& out, int value, int width) {
  char digits[12];
  const int n = std::snprintf(digits, sizeof digits, "%0*d", width, value);
  if (n > 0) out.append(digits, static_cast<std::size_t>(n));
}

}  // namespace

PathTemplate PathTemplate::Parse(std::string_view path) {
  PathTemplate parsed;
  std::string text;
  std::size_t i = 0;
  while (i < path.size()) {
    // A '%' at the very end is harmless: substr at the path's length gives an empty view, and the
    // length is 0.
    const std::size_t length = path[i] == '%' ? NameLength(path.substr(i + 1)) : 0;
    if (length == 0) {
      text += path[i++];
      continue;
    }
    const std::string_view name = path.substr(i + 1, length);
    const PropertyName* known = nullptr;
    for (const PropertyName& entry : kPropertyNames)
      if (EqualsUpper(name, entry.name)) known = &entry;
    if (known == nullptr) {
      // A fresh object drops the pieces read so far, so a refused template has no properties and
      // renders as an empty path.
      PathTemplate refused;
      refused.error_ = "unknown property \"%" + std::string(name) + "%\" in the file path";
      return refused;
    }
    // At the first property `text` still holds the whole prefix, so this must run before it is
    // moved away. For "/var/log/%HOSTNAME%.log" the last separator is at index 8, and the length 8
    // covers "/var/log" without it.
    if (!parsed.has_properties_) {
      const std::size_t separator = text.find_last_of("/\\");
      parsed.fixed_folder_length_ = separator == std::string::npos ? 0 : separator;
    }
    if (!text.empty()) parsed.pieces_.push_back(Piece{std::move(text), false, {}});
    // A moved-from string has unspecified contents, so it is emptied before it collects the next
    // fixed text.
    text.clear();
    parsed.pieces_.push_back(Piece{{}, true, known->property});
    parsed.has_properties_ = true;
    // The 2 covers the opening and the closing '%'.
    i += length + 2;
  }
  if (!text.empty()) parsed.pieces_.push_back(Piece{std::move(text), false, {}});
  return parsed;
}

void PathTemplate::Render(const MessageRecord& record, std::string& out) const {
  Render(record, out, &AppendSafePathValue);
}

void PathTemplate::Render(const MessageRecord& record, std::string& out, AppendValue append) const {
  out.clear();
  for (const Piece& piece : pieces_) {
    if (!piece.is_property) {
      out += piece.text;
      continue;
    }
    const DateTime& time = record.TimeStamp();
    switch (piece.property) {
      case Property::kHostname:
        append(out, record.Hostname());
        break;
      case Property::kFromHostIp:
        append(out, record.SenderAddress());
        break;
      case Property::kProgramName:
        append(out, record.Tag());
        break;
      case Property::kFacilityText: {
        const int code = record.FacilityCode();
        // Codes from 24 up have no name here and hand an empty value to `append`, which decides
        // what stands in the path.
        append(out, code < 24 ? kFacilityTexts[static_cast<std::size_t>(code)] : "");
        break;
      }
      case Property::kSeverityText:
        append(out, kSeverityTexts[static_cast<std::size_t>(record.SeverityCode())]);
        break;
      case Property::kYear:
        AppendNumber(out, time.year, 4);
        break;
      case Property::kMonth:
        AppendNumber(out, time.month, 2);
        break;
      case Property::kDay:
        AppendNumber(out, time.day, 2);
        break;
      case Property::kHour:
        AppendNumber(out, time.hour, 2);
        break;
    }
  }
}

}  // namespace hv
