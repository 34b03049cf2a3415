// TEventLogWriter writes a text as one entry of the system's event log under an
// event source name, optionally creating the source's registry key first and
// putting the user's name in front of the text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/eventlog.h"

namespace hv {

// The registry key of the Application log's event sources, below
// HKEY_LOCAL_MACHINE; a source's key is this path and its name.
inline constexpr const char* kEventSourceKeyPath = "\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

enum TEventType : std::uint8_t { etError, etWarning, etInformation, etAuditSuccess, etAuditFailure };

class TEventLogWriter {
 public:
  // Writes through the program's event log.
  TEventLogWriter();
  explicit TEventLogWriter(EventLogService& service);

  // Setters only store the value: nothing is opened or written until WriteEntry.
  const std::string& ApplicationName() const { return application_name_; }
  void SetApplicationName(const std::string& value);
  bool RegisterApplication() const { return register_application_; }
  void SetRegisterApplication(bool value);
  bool IncludeUserName() const { return include_user_name_; }
  void SetIncludeUserName(bool value);
  TEventType EventType() const { return event_type_; }
  void SetEventType(TEventType value);
  std::uint32_t EventID() const { return event_id_; }
  // Stores the absolute value of the number read as a signed 32-bit integer:
  // 4294967295 becomes 1, 2147483648 stays 2147483648.
  void SetEventID(std::int64_t value);
  std::uint16_t EventCategory() const { return event_category_; }
  void SetEventCategory(std::uint16_t value);

  // The syslog severity (0 to 7) the entries stand for, for a log that files
  // entries by it; -1, the default, for none.
  int SyslogSeverity() const { return syslog_severity_; }
  void SetSyslogSeverity(int value) { syslog_severity_ = value; }

  // Writes one entry: CR LF, then "User: <name>" CR LF when IncludeUserName is
  // on, then the text. False when the log could not be opened or refused the
  // entry; a system without an event log (platform id below 2) writes nothing
  // and that is no failure.
  bool WriteEntry(const std::string& text);

 private:
  EventLogService& service_;
  std::string application_name_ = "!MyApp";
  bool register_application_ = true;
  bool include_user_name_ = true;
  TEventType event_type_ = etInformation;
  std::uint32_t event_id_ = 0;
  std::uint16_t event_category_ = 0;
  int syslog_severity_ = -1;
};

// Whether the running system is of the NT platform family (exactly that id).
// Always true on Linux, whose event log is the journal.
bool IsWindowsNT();
bool IsWindowsNT(EventLogService& service);

}  // namespace hv
