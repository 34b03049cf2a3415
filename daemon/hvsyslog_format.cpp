// The logged line: "time host text", trimmed and escaped, and its time text.
#include "daemon/hvsyslog_format.h"

#include <cstdio>

#include "daemon/hvsyslog.h"
#include "util/Text.h"

namespace hv {

const std::array<const char*, 12> MonthNames = kEnglishMonthNames;

std::string LogTimeText(const DateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%s %02d %02d:%02d:%02d", MonthNames[(t.month + 11) % 12], t.day, t.hour, t.minute,
                t.second);
  return text;
}

std::string_view THVSyslogDaemon::CurrentTimeText() {
  const std::int64_t now = NowUnixSeconds();
  if (now != time_text_second_) {
    time_text_ = LogTimeText(UnixSecondsToLocal(now));
    time_text_second_ = now;
  }
  return time_text_;
}

void THVSyslogDaemon::FormatLogLineInto(std::string& out) {
  out.clear();
  AppendLogLine(out);
}

void THVSyslogDaemon::AppendLogLine(std::string& out) {
  // "time host text", trimmed of blanks and control characters (only ever at
  // its end: it starts with the time text's letter), then escaped where it
  // stands.
  const std::size_t line_start = out.size();
  out.append(CurrentTimeText());
  out.push_back(' ');
  out.append(SysLogMessage.Hostname());
  out.push_back(' ');
  out.append(SysLogMessage.Msg().Text());
  const std::string_view line = TrimControl(std::string_view(out).substr(line_start));
  out.resize(static_cast<std::size_t>(line.data() + line.size() - out.data()));
  EscapeInPlace(out, line_start, escape_scratch_);
}

std::string THVSyslogDaemon::FormatLogLine() {
  std::string line;
  FormatLogLineInto(line);
  return line;
}

}  // namespace hv
