// The event-log writer: one entry per WriteEntry, with nothing kept open
// between entries.
#include "daemon/EventLogWriter.h"

#include <algorithm>

namespace hv {
namespace {


std::uint16_t EventLogType(TEventType type) {
  switch (type) {
    case etError:
      return kEventLogError;
    case etWarning:
      return kEventLogWarning;
    case etInformation:
      return kEventLogInformation;
    case etAuditSuccess:
      return kEventLogAuditSuccess;
    case etAuditFailure:
      return kEventLogAuditFailure;
  }
  return kEventLogSuccess;
}

// The user's name, or "N/A" when it cannot be read. The buffer has room for 20
// bytes and the NUL but the call is told 20, so a name of 20 characters or
// more does not fit and reads as "N/A".
std::string UserName(EventLogService& service) {
  char buffer[21] = {};
  std::uint32_t size = 20;
  if (!service.ReadUserName(buffer, &size)) return "N/A";
  return std::string(buffer, std::find(buffer, buffer + 20, '\0'));
}

}  // namespace

TEventLogWriter::TEventLogWriter() : TEventLogWriter(DefaultEventLogService()) {}

TEventLogWriter::TEventLogWriter(EventLogService& service) : service_(service) {}

void TEventLogWriter::SetApplicationName(const std::string& value) {
  if (value != application_name_) application_name_ = value;
}

void TEventLogWriter::SetRegisterApplication(bool value) {
  if (value != register_application_) register_application_ = value;
}

void TEventLogWriter::SetIncludeUserName(bool value) {
  if (value != include_user_name_) include_user_name_ = value;
}

void TEventLogWriter::SetEventType(TEventType value) {
  if (value != event_type_) event_type_ = value;
}

void TEventLogWriter::SetEventID(std::int64_t value) {
  // Computed in 64 bits so that the lowest 32-bit number has an absolute value.
  const std::int64_t as_signed = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  const auto id = static_cast<std::uint32_t>(as_signed < 0 ? -as_signed : as_signed);
  if (id != event_id_) event_id_ = id;
}

void TEventLogWriter::SetEventCategory(std::uint16_t value) {
  if (value != event_category_) event_category_ = value;
}

bool TEventLogWriter::WriteEntry(const std::string& text) {
  std::uint32_t platform_id = 0;
  if (!service_.GetVersion(platform_id) || platform_id < kPlatformWin32NT) return true;

  if (register_application_) service_.CreateLocalMachineKey(kEventSourceKeyPath + application_name_);

  EventLogHandle log = service_.OpenLog("", application_name_);
  if (log == nullptr) return false;
  // Closed also when building the entry runs out of memory.
  struct Closer {
    EventLogService& service;
    EventLogHandle log;
    ~Closer() { service.CloseLog(log); }
  } closer{service_, log};

  const std::uint16_t type = EventLogType(event_type_);
  std::string entry = "\r\n";
  if (include_user_name_) entry += "User: " + UserName(service_) + "\r\n";
  entry += text;

  if (syslog_severity_ >= 0 && syslog_severity_ <= 7)
    return service_.ReportSyslogEvent(log, type, event_category_, event_id_, syslog_severity_, entry);
  return service_.ReportLogEvent(log, type, event_category_, event_id_, entry);
}

bool IsWindowsNT(EventLogService& service) {
  // The call's result is not looked at: a failed call leaves the id at 0.
  std::uint32_t platform_id = 0;
  service.GetVersion(platform_id);
  return platform_id == kPlatformWin32NT;
}

bool IsWindowsNT() { return IsWindowsNT(DefaultEventLogService()); }

}  // namespace hv
