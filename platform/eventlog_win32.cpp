// The event log on Windows: the system's Application log and the registry key
// of the event source, reached with the real calls.
#include "platform/eventlog.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace hv {
namespace {

class WindowsEventLog final : public EventLogService {
 public:
  bool GetVersion(std::uint32_t& platform_id) override {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;  // 148 bytes
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL ok = ::GetVersionExA(&info);
#pragma GCC diagnostic pop
    if (!ok) return false;
    platform_id = info.dwPlatformId;
    return true;
  }

  bool CreateLocalMachineKey(const std::string& key_path) override {
    // A path that begins with a backslash counts from the root key, as the
    // registry class of the application framework takes it; the system's
    // call wants it without.
    const std::size_t start = key_path.starts_with('\\') ? 1 : 0;
    HKEY key = nullptr;
    const LONG status = ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_path.c_str() + start, 0, nullptr,
                                          REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
  }

  EventLogHandle OpenLog(const std::string& server, const std::string& source) override {
    return ::OpenEventLogA(server.empty() ? nullptr : server.c_str(), source.c_str());
  }

  bool ReportLogEvent(EventLogHandle log, std::uint16_t type, std::uint16_t category, std::uint32_t event_id,
                      const std::string& text) override {
    if (log == nullptr) return false;
    const char* strings[] = {text.c_str()};
    return ::ReportEventA(log, type, category, event_id, nullptr, 1, 0, strings, nullptr) != FALSE;
  }

  bool CloseLog(EventLogHandle log) override {
    if (log == nullptr) return false;
    return ::CloseEventLog(log) != FALSE;
  }

  bool ReadUserName(char* buffer, std::uint32_t* size) override {
    DWORD length = *size;
    const BOOL ok = ::GetUserNameA(buffer, &length);
    *size = length;
    return ok != FALSE;
  }
};

}  // namespace

EventLogService& DefaultEventLogService() {
  static WindowsEventLog service;
  return service;
}

}  // namespace hv
