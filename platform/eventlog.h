// The system's event log as the event-log writer sees it: a version check, the
// event source's registry key, and open / report / close of the log, in the
// shape of the Windows calls. On Linux the log is the systemd journal.
#pragma once

#include <cstdint>
#include <string>

namespace hv {

// Event types as the event log takes them (EVENTLOG_*_TYPE).
enum : std::uint16_t {
  kEventLogSuccess = 0,
  kEventLogError = 1,
  kEventLogWarning = 2,
  kEventLogInformation = 4,
  kEventLogAuditSuccess = 8,
  kEventLogAuditFailure = 16,
};

// Platform id of the NT family (VER_PLATFORM_WIN32_NT).
constexpr std::uint32_t kPlatformWin32NT = 2;

// An open event log; null when none could be opened.
using EventLogHandle = void*;

// The operations keep the Windows calls' shape but not their names, which the
// Windows headers turn into macros (ReportEvent becomes ReportEventA).
class EventLogService {
 public:
  virtual ~EventLogService() = default;

  // The running system's platform id; false when the version cannot be read.
  virtual bool GetVersion(std::uint32_t& platform_id) = 0;

  // Opens the key path (below HKEY_LOCAL_MACHINE), creating it when it is
  // missing, and closes it again. False on failure. On Windows the key, an
  // event source's, also names this program file as the source's message
  // file (EventMessageFile, TypesSupported).
  virtual bool CreateLocalMachineKey(const std::string& key_path) = 0;

  // Opens the event log of a computer (empty: this one) for the source name.
  // The handle must be given back to CloseLog; null on failure.
  virtual EventLogHandle OpenLog(const std::string& server, const std::string& source) = 0;

  // Writes one entry with one insertion string and no raw data. False on
  // failure. Windows reports it under the id of the program's one message
  // "%1" (the event viewer shows no text for an id its message file lacks).
  virtual bool ReportLogEvent(EventLogHandle log, std::uint16_t type, std::uint16_t category, std::uint32_t event_id,
                              const std::string& text) = 0;

  // The same for an entry that stands for a syslog message of the given
  // severity (0 to 7). A log with levels of that kind (the journal) files
  // the entry under it; any other writes it as ReportLogEvent does.
  virtual bool ReportSyslogEvent(EventLogHandle log, std::uint16_t type, std::uint16_t category, std::uint32_t event_id,
                                 int severity, const std::string& text) {
    (void)severity;
    return ReportLogEvent(log, type, category, event_id, text);
  }

  virtual bool CloseLog(EventLogHandle log) = 0;

  // The name of the user who runs the process, NUL-terminated, into a buffer
  // of *size bytes. On success *size is the count written with the NUL; when
  // the name and its NUL do not fit the call fails, *size becomes the size
  // needed and the buffer holds nothing of use.
  virtual bool ReadUserName(char* buffer, std::uint32_t* size) = 0;
};

// The program's event log: the systemd journal on Linux.
EventLogService& DefaultEventLogService();

}  // namespace hv
