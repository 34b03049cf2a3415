// Output actions: the logged line and what each kind of rule does with the
// working message.
#include <cstdio>
#include <ctime>

#include "daemon/hvsyslog.h"
#include "platform/console.h"
#include "platform/process.h"
#include "util/Text.h"
#include "util/Utils.h"

namespace hv {

std::string_view THVSyslogDaemon::CurrentTimeText() {
  std::time_t now = std::time(nullptr);
  if (now != time_text_second_) {
    DateTime t = UnixSecondsToLocal(static_cast<std::int64_t>(now));
    char text[32];
    std::snprintf(text, sizeof text, "%s %02d %02d:%02d:%02d", MonthNames[(t.month + 11) % 12], t.day, t.hour,
                  t.minute, t.second);
    time_text_ = text;
    time_text_second_ = now;
  }
  return time_text_;
}

void THVSyslogDaemon::FormatLogLineInto(std::string& out) {
  // "time host text", trimmed of blanks and control characters at both ends
  // (the time text starts with a letter), then escaped.
  std::string& raw = raw_line_;
  raw.clear();
  raw.append(CurrentTimeText());
  raw.push_back(' ');
  raw.append(SysLogMessage.Hostname());
  raw.push_back(' ');
  raw.append(SysLogMessage.Msg().Text());
  out.clear();
  AppendEscaped(out, TrimControl(raw));
}

std::string THVSyslogDaemon::FormatLogLine() {
  std::string line;
  FormatLogLineInto(line);
  return line;
}

void THVSyslogDaemon::PerformAction(TSyslogConf& rule) {
  FormatLogLineInto(line_);
  switch (rule.Kind) {
    case akFile:
      line_ += Settings.line_end;
      rule.Stream->SeekEnd();
      rule.Stream->WriteAll(line_);
      break;
    case akConsole:
    case akStdOut:
      line_ += Settings.line_end;
      ConsoleWriteStdOut(line_);
      break;
    case akStdErr:
      line_ += Settings.line_end;
      ConsoleWriteStdErr(line_);
      break;
    case akForward: {
      if (!ForwardEnabled) break;
      std::string host;
      int port = 0;
      if (!rule.ParseForwardTarget(host, port)) break;
      syslog.SetHost(host);
      syslog.SetPort(port);
      syslog.SendLogMessage(SysLogMessage, true);
      break;
    }
    case akEventLog:
      if (EventLog) ReportToEventLog(SysLogMessage.Pri(), SysLogMessage.Msg().Text());
      break;
    case akNone:
      break;
    case akNetSend:
    default:
      if (Messenger) {
        Messenger->SetTarget(rule.ActionText);
        // The daemon's own messages have no received text: they send the
        // line a file would get.
        Messenger->Send(raw_message_ != nullptr ? *raw_message_ : line_);
      }
      break;
  }
}

void THVSyslogDaemon::ReportToEventLog(std::uint8_t pri, const std::string& text) {
  if (!EventLog) return;
  EventLog->SetEventID(CurrentProcessId());
  EventLog->SetEventType(etInformation);
  EventLog->SetEventCategory(pri);
  // A journal files the entry under the message's own severity.
  EventLog->SetSyslogSeverity(pri % 8);
  EventLog->WriteEntry(text);
}

}  // namespace hv
