// The system's text of a GetLastError code. The wide call gives the text in
// UTF-16, converted to UTF-8 here: the ANSI call would give it in the ANSI
// code page (Shift-JIS on a Japanese system, "?" for what the page lacks).
#include "platform/system_error.h"
#include "platform/system_message_win32.h"
#include "platform/win32_text.h"

namespace hv {

std::string SystemMessageIn(int code, unsigned short language) {
  wchar_t* text = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message =
      length != 0 && text != nullptr ? WideToUtf8(std::wstring_view(text, length)) : std::string("unknown error");
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\r' || message.back() == '\n' || message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

std::string SystemMessage(int code) { return SystemMessageIn(code, 0); }

}  // namespace hv
