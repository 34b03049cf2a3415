// A service's start-up error, written to the event log.
#include "daemon/startup_error_report.h"

#include "daemon/EventLogWriter.h"

namespace hv {

bool ReportStartupErrorToEventLog(const std::string& text, EventLogService& service) {
  TEventLogWriter writer(service);
  writer.SetApplicationName(kDaemonEventSource);
  writer.SetEventType(etError);
  // The service's account is no person: the name adds nothing.
  writer.SetIncludeUserName(false);
  return writer.WriteEntry(text);
}

bool RegisterDaemonEventSource(EventLogService& service) {
  return service.CreateLocalMachineKey(std::string(kEventSourceKeyPath) + kDaemonEventSource);
}

}  // namespace hv
