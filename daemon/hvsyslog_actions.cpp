// Output actions: what each kind of rule does with the working message.
#include "daemon/hvsyslog.h"
#include "platform/console.h"
#include "platform/process.h"
#include "util/Utils.h"

namespace hv {

void THVSyslogDaemon::PerformAction(TSyslogConf& rule) { PerformAction(rule, nullptr); }

void THVSyslogDaemon::PerformAction(TSyslogConf& rule, const std::string* received) {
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
      if (IsTcpForwardAction(rule.ActionText)) {
        SysLogMessage.SetTimeStamp(NowLocal());
        tcp_forwarding_->Forward(rule.ActionText, SysLogMessage.EncodeMessage());
        break;
      }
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
        Messenger->Send(received != nullptr ? *received : line_);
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
