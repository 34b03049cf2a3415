// Output actions: the entry the rules use, and the services the actions ask
// of the daemon. Each kind of action is a class of its own in daemon/actions/.
#include "daemon/hvsyslog.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "util/Text.h"

namespace hv {

void THVSyslogDaemon::PerformAction(TSyslogConf& rule) {
  if (rule.Output) rule.Output->Write(OwnRecord());
}

std::string THVSyslogDaemon::FormatLogLine() {
  std::string line;
  line_format_.AppendLine(line, OwnRecord());
  return line;
}

std::string THVSyslogDaemon::StampForForwarding(LineFormat* format, const MessageRecord& record) {
  SysLogMessage.SetTimeStamp(NowLocal());
  // Control bytes are escaped as the log files escape them: a line feed sent
  // on would forge a line at the receiver. The receive path never pays for it.
  if (format == nullptr) return EscapeWithin(SysLogMessage.EncodeMessage(), Settings.max_message_size);
  std::string text;
  format->AppendLine(text, record);
  return EscapeWithin(text, Settings.max_message_size);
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
