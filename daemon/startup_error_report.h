// A start-up error of the daemon run as a service: it has no console, so
// the whole text goes to the system's event log as an error entry under the
// daemon's own event source (the Application log on Windows, the journal on
// Linux), where an administrator looks when the service does not start.
#pragma once

#include <string>

#include "platform/eventlog.h"

namespace hv {

// The event source of the daemon's entries: the one its EVENTLOG rules write
// under (THVSyslogDaemon's event-log writer).
inline constexpr const char* kDaemonEventSource = "hvsyslog";

// Writes the text as one error entry under kDaemonEventSource, registering
// the source first so that the event viewer shows the text. False when the
// log refused it (nobody to tell then).
bool ReportStartupErrorToEventLog(const std::string& text, EventLogService& service = DefaultEventLogService());

// Registers kDaemonEventSource (its registry key names this program file as
// the file of its messages). Done when the service is installed, with the
// administrator's rights that the service's own account lacks. False when
// the key cannot be written.
bool RegisterDaemonEventSource(EventLogService& service = DefaultEventLogService());

}  // namespace hv
