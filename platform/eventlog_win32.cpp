// The event log on Windows: the Application log reached through an event
// source (RegisterEventSourceW / ReportEventW / DeregisterEventSource), and
// the source's registry key, which names this program file as the file of
// the source's messages so that the event viewer can show an entry's text.
#include "platform/eventlog.h"

#include <algorithm>
#include <vector>

#include "platform/process.h"
#include "platform/win32_text.h"

namespace hv {
namespace {

// The one message of the program's message table (platform/eventlog_messages.mc):
// "%1", the entry's text as it stands.
constexpr DWORD kTextMessageId = 1;
// The event types that the source writes: error, warning, information,
// audit success and audit failure.
constexpr DWORD kTypesSupported = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE |
                                  EVENTLOG_AUDIT_SUCCESS | EVENTLOG_AUDIT_FAILURE;

std::wstring ReadStringValue(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD size = 0;
  if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return {};
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
  if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS)
    return {};
  return std::wstring(buffer.data());
}

bool HasDwordValue(HKEY key, const wchar_t* name, DWORD expected) {
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  return ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && value == expected;
}

// EventMessageFile names this program file; TypesSupported the types above.
// Written when missing or different (the program file may have moved).
void SetMessageFileValues(HKEY key) {
  const std::wstring program = Utf8ToWide(OwnProgramPath());
  if (!program.empty() && ReadStringValue(key, L"EventMessageFile") != program)
    ::RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                     static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t)));
  if (!HasDwordValue(key, L"TypesSupported", kTypesSupported))
    ::RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kTypesSupported),
                     sizeof kTypesSupported);
}

class WindowsEventLog final : public EventLogService {
 public:
  bool GetVersion(std::uint32_t& platform_id) override {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL ok = ::GetVersionExW(&info);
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
    const LONG status = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, Utf8ToWide(key_path.substr(start)).c_str(), 0, nullptr,
                                          REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return false;
    SetMessageFileValues(key);
    ::RegCloseKey(key);
    return true;
  }

  EventLogHandle OpenLog(const std::string& server, const std::string& source) override {
    const std::wstring wide_server = Utf8ToWide(server);
    return ::RegisterEventSourceW(server.empty() ? nullptr : wide_server.c_str(), Utf8ToWide(source).c_str());
  }

  // Every entry is reported under the id of the message table's one message,
  // so that the event viewer shows its text: an id the table does not hold
  // (the daemon asks for its process id) would be shown as "The description
  // for Event ID ... cannot be found".
  bool ReportLogEvent(EventLogHandle log, std::uint16_t type, std::uint16_t category, std::uint32_t,
                      const std::string& text) override {
    if (log == nullptr) return false;
    const std::wstring wide = Utf8ToWide(text);
    const wchar_t* strings[] = {wide.c_str()};
    return ::ReportEventW(log, type, category, kTextMessageId, nullptr, 1, 0, strings, nullptr) != FALSE;
  }

  bool CloseLog(EventLogHandle log) override {
    if (log == nullptr) return false;
    return ::DeregisterEventSource(log) != FALSE;
  }

  // The name is read in UTF-16 and handed on as UTF-8; it must fit the
  // caller's buffer in that form.
  bool ReadUserName(char* buffer, std::uint32_t* size) override {
    wchar_t wide[257] = {};  // the longest user name and its NUL
    DWORD length = 257;
    if (!::GetUserNameW(wide, &length) || length == 0) return false;
    const std::string name = WideToUtf8(std::wstring_view(wide, length - 1));
    const auto needed = static_cast<std::uint32_t>(name.size() + 1);
    if (needed > *size) {
      *size = needed;
      ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return false;
    }
    std::copy(name.c_str(), name.c_str() + needed, buffer);
    *size = needed;
    return true;
  }
};

}  // namespace

EventLogService& DefaultEventLogService() {
  static WindowsEventLog service;
  return service;
}

}  // namespace hv
