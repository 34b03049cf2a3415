// The messenger on Windows. The messenger service behind NetMessageBufferSend
// left with Windows Vista (the call answers ERROR_NOT_SUPPORTED since), so
// there a message goes as a pop-up to the sessions of the target user, or to
// every session with a user when the target is this computer's name, through
// the terminal services (WTSSendMessageW), without waiting for an answer.
#include "platform/messenger.h"

#include "platform/win32_text.h"

#include <cwchar>

#include <lm.h>
#include <wtsapi32.h>

namespace hv {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 text is handed to the system as it is");

const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

bool EqualIgnoringCase(const wchar_t* a, const wchar_t* b) {
  return ::CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

// Windows before Vista still has the messenger service. Asked only there:
// Wine has no NetMessageBufferSend, and calling its stub ends the process.
bool HasMessengerService() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!::GetVersionExW(&info)) return false;
#pragma GCC diagnostic pop
  return info.dwMajorVersion < 6;
}

std::wstring SessionUserName(DWORD session) {
  LPWSTR name = nullptr;
  DWORD bytes = 0;
  if (!::WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, WTSUserName, &name, &bytes) || name == nullptr)
    return {};
  std::wstring result(name);
  ::WTSFreeMemory(name);
  return result;
}

class WindowsMessenger final : public MessengerService {
 public:
  std::string ComputerName() override {
    wchar_t name[256] = {};
    DWORD size = 256;
    if (!::GetComputerNameW(name, &size)) return {};
    return WideToUtf8(std::wstring_view(name, size));
  }

  int MessageBufferSend(const char16_t* target, const char16_t* from, const char16_t* buffer,
                        std::uint32_t byte_length) override {
    if (HasMessengerService()) {
      // The call's buffer is not const, but the service only reads it.
      const auto status = static_cast<int>(::NetMessageBufferSend(
          nullptr, Wide(target), Wide(from), reinterpret_cast<LPBYTE>(const_cast<char16_t*>(buffer)), byte_length));
      if (status != ERROR_NOT_SUPPORTED) return status;
    }
    return SendToSessions(target, from, buffer, byte_length);
  }

 private:
  // 0 when at least one session took the message, else "name not found";
  // the system's error when the sessions cannot be listed.
  int SendToSessions(const char16_t* target, const char16_t* from, const char16_t* buffer, std::uint32_t byte_length) {
    std::wstring title = L"Message from ";
    title += Wide(from);
    wchar_t no_text[] = L"";
    wchar_t* text = buffer != nullptr ? const_cast<wchar_t*>(Wide(buffer)) : no_text;
    const std::wstring computer = Utf8ToWide(ComputerName());
    const bool every_user = Wide(target)[0] != L'\0' && EqualIgnoringCase(Wide(target), computer.c_str());

    // "DOMAIN\user" names the user: a session tells its user's bare name.
    const wchar_t* target_user = Wide(target);
    if (const wchar_t* separator = std::wcsrchr(target_user, L'\\')) target_user = separator + 1;

    PWTS_SESSION_INFOW sessions = nullptr;
    DWORD count = 0;
    // The terminal services cannot be asked: the messenger cannot work.
    if (!::WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count))
      return static_cast<int>(::GetLastError());
    bool delivered = false;
    for (DWORD i = 0; i < count; ++i) {
      const DWORD session = sessions[i].SessionId;
      const std::wstring user = SessionUserName(session);
      if (user.empty()) continue;  // the services' session, listeners
      if (!every_user && !EqualIgnoringCase(user.c_str(), target_user)) continue;
      DWORD response = 0;
      // bWait FALSE: the pop-up stays on the user's screen, the daemon goes on.
      if (::WTSSendMessageW(WTS_CURRENT_SERVER_HANDLE, session, title.data(),
                            static_cast<DWORD>(title.size() * sizeof(wchar_t)), text, byte_length,
                            MB_OK | MB_ICONINFORMATION, 0, &response, FALSE))
        delivered = true;
    }
    ::WTSFreeMemory(sessions);
    return delivered ? 0 : kNerrNameNotFound;
  }
};

}  // namespace

MessengerService& DefaultMessengerService() {
  static WindowsMessenger service;
  return service;
}

std::unique_ptr<MessengerService> MakeMessengerService(const std::string&) {
  // Windows keeps its own table of who is logged on where.
  return std::make_unique<WindowsMessenger>();
}

}  // namespace hv
