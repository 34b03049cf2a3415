// The system's text of a GetLastError code.
#include "platform/system_error.h"
#include "platform/win32_text.h"

namespace hv {

std::string SystemMessage(int code) {
  char* text = nullptr;
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length != 0 && text != nullptr ? std::string(text, length) : std::string("unknown error");
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\r' || message.back() == '\n' || message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

}  // namespace hv
