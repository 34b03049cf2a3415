// The event log on Linux: entries go to the systemd journal, the source name
// becomes the syslog identifier and the priority is the syslog severity of
// the entry, or else follows the event type. There is no
// registry; the system counts as one of the NT family so the writer is made.
#include "platform/eventlog.h"

#include <pwd.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace hv {
namespace {

// What an open "event log" is here: the journal needs no connection of its
// own, so the handle only carries the source name.
struct JournalLog {
  std::string source;
};

// Journal priority (syslog severity) of an event type. An audit failure is a
// refused access: worth a warning, as a plain failure is.
int JournalPriority(std::uint16_t type) {
  switch (type) {
    case kEventLogError:
      return 3;  // err
    case kEventLogWarning:
      return 4;  // warning
    case kEventLogAuditSuccess:
      return 5;  // notice
    case kEventLogAuditFailure:
      return 4;  // warning
    default:
      return 6;  // info: information and success
  }
}

class JournalEventLog final : public EventLogService {
 public:
  bool GetVersion(std::uint32_t& platform_id) override {
    platform_id = kPlatformWin32NT;
    return true;
  }

  bool CreateLocalMachineKey(const std::string&) override { return true; }

  EventLogHandle OpenLog(const std::string&, const std::string& source) override { return new JournalLog{source}; }

  bool ReportLogEvent(EventLogHandle log, std::uint16_t type, std::uint16_t category, std::uint32_t event_id,
                      const std::string& text) override {
    return ReportSyslogEvent(log, type, category, event_id, JournalPriority(type), text);
  }

  bool ReportSyslogEvent(EventLogHandle log, std::uint16_t type, std::uint16_t category, std::uint32_t event_id,
                         int severity, const std::string& text) override {
    if (log == nullptr || severity < 0 || severity > 7) return false;
    const auto& source = static_cast<JournalLog*>(log)->source;
    // sd_journal_sendv keeps every byte of the text, NUL and line breaks included.
    const std::string fields[] = {
        "MESSAGE=" + text,
        "SYSLOG_IDENTIFIER=" + source,
        "PRIORITY=" + std::to_string(severity),
        "HV_EVENT_ID=" + std::to_string(event_id),
        "HV_EVENT_CATEGORY=" + std::to_string(category),
        "HV_EVENT_TYPE=" + std::to_string(type),
    };
    iovec iov[std::size(fields)];
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      iov[i].iov_base = const_cast<char*>(fields[i].data());
      iov[i].iov_len = fields[i].size();
    }
    return sd_journal_sendv(iov, static_cast<int>(std::size(iov))) >= 0;
  }

  bool CloseLog(EventLogHandle log) override {
    if (log == nullptr) return false;
    delete static_cast<JournalLog*>(log);
    return true;
  }

  bool ReadUserName(char* buffer, std::uint32_t* size) override {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> scratch(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int error;
    while ((error = getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found)) == ERANGE &&
           scratch.size() < (1u << 20))
      scratch.resize(scratch.size() * 2);
    if (error != 0 || found == nullptr) return false;
    const std::size_t needed = std::strlen(found->pw_name) + 1;
    if (buffer == nullptr || needed > *size) {
      *size = static_cast<std::uint32_t>(needed);
      return false;
    }
    std::memcpy(buffer, found->pw_name, needed);
    *size = static_cast<std::uint32_t>(needed);
    return true;
  }
};

}  // namespace

EventLogService& DefaultEventLogService() {
  static JournalEventLog service;
  return service;
}

}  // namespace hv
