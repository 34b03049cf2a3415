// The messenger on Windows: the messenger service's NetMessageBufferSend and
// the computer's name from GetComputerNameA.
#include "platform/messenger.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <lm.h>

namespace hv {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 text is handed to the system as it is");

class WindowsMessenger final : public MessengerService {
 public:
  std::string ComputerName() override {
    char name[512] = {};
    DWORD size = sizeof name;
    if (!::GetComputerNameA(name, &size)) return {};
    return std::string(name, size);
  }

  int MessageBufferSend(const char16_t* target, const char16_t* from, const char16_t* buffer,
                        std::uint32_t byte_length) override {
    // The call's buffer is not const, but the service only reads it.
    return static_cast<int>(::NetMessageBufferSend(
        nullptr, reinterpret_cast<LPCWSTR>(target), reinterpret_cast<LPCWSTR>(from),
        reinterpret_cast<LPBYTE>(const_cast<char16_t*>(buffer)), byte_length));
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
