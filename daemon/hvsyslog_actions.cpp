// Output actions: what each kind of rule does with the working message.
#include "daemon/hvsyslog.h"
#include "daemon/tcp_forwarding.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "util/Utils.h"

namespace hv {

void THVSyslogDaemon::PerformAction(TSyslogConf& rule) { PerformAction(rule, nullptr); }

void THVSyslogDaemon::PerformAction(TSyslogConf& rule, const std::string* received) {
  if (rule.Kind == akFile && batch_.IsOpen()) {
    // Held: the line is formatted straight into the file's batch buffer.
    std::string& held = batch_.HoldInto(rule.Stream, &rule);
    AppendLogLine(held);
    held += Settings.line_end;
    return;
  }
  FormatLogLineInto(line_);
  switch (rule.Kind) {
    case akFile:
      line_ += Settings.line_end;
      WriteFileLine(rule, line_);
      break;
    case akConsole:
    case akStdOut:
      line_ += Settings.line_end;
      WriteStdOutLine(&rule, line_);
      break;
    case akStdErr:
      line_ += Settings.line_end;
      ConsoleWriteStdErr(line_);
      break;
    case akForward:
      if (!ForwardEnabled) break;
      if (IsTcpForwardAction(rule.ActionText)) {
        SysLogMessage.SetTimeStamp(NowLocal());
        tcp_forwarding_->Forward(rule.ActionText, SysLogMessage.EncodeMessage());
      } else if (rule.Target != nullptr) {
        Forward(*rule.Target);
      }
      break;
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
        const int status = Messenger->Send(received != nullptr ? *received : line_);
        // A pop-up that reached nobody is a failed action like any other.
        if (status != 0)
          throw Exception("cannot deliver a message to \"" + rule.ActionText + "\": status " + std::to_string(status));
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
  // A lost entry is a failed action like any other: reported, never silent.
  if (!EventLog->WriteEntry(text)) throw Exception("cannot write an entry to the event log");
}

}  // namespace hv
