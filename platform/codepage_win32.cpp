// The system's ANSI code page on Windows, as far as UTF-8 texts need it.
#include "platform/codepage.h"

#include "platform/win32_text.h"

namespace hv {

// Texts inside the programs are UTF-8 on Windows too (command line,
// syslog.conf), where every byte of a multi-byte character is 0x80 or
// above: an ASCII delimiter is never the second half of a character. The
// lead bytes of the ANSI code page (932 puts them among UTF-8's continuation
// bytes) would wrongly swallow a delimiter after such a character.
bool IsLeadByte(unsigned char) { return false; }

std::string AnsiToUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
  return WideToUtf8(wide);
}

}  // namespace hv
