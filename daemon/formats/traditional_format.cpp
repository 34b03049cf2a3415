// The traditional logged line and its time text.
#include "daemon/formats/traditional_format.h"

#include <cstdio>

#include "daemon/formats/line_parts.h"
#include "util/Text.h"

namespace hv {

std::string LogTimeText(const DateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%s %02d %02d:%02d:%02d", kEnglishMonthNames[(t.month + 11) % 12], t.day, t.hour,
                t.minute, t.second);
  return text;
}

std::string_view TraditionalFormat::TimeText(std::int64_t unix_seconds) {
  if (unix_seconds != time_text_second_) {
    time_text_ = LogTimeText(UnixSecondsToLocal(unix_seconds));
    time_text_second_ = unix_seconds;
  }
  return time_text_;
}

void TraditionalFormat::AppendLine(std::string& out, const MessageRecord& record) {
  // "time host text", trimmed of blanks and control characters (only ever at
  // its end: it starts with the time text's letter), then escaped where it
  // stands.
  const std::size_t line_start = out.size();
  out.append(TimeText(record.ReceivedTime()));
  out.push_back(' ');
  out.append(record.Hostname());
  out.push_back(' ');
  AppendTaggedText(out, record);
  EndEscapedLine(out, line_start, escape_scratch_);
}

}  // namespace hv
