// The system's ANSI code page, as far as splitting texts into bytes needs it.
#pragma once

#include <string>
#include <string_view>

namespace hv {

// True when the byte starts a double-byte character of the texts the programs
// split. Texts are UTF-8 on both systems, so it is always false.
bool IsLeadByte(unsigned char byte);

// A text of the system's ANSI code page as UTF-8, for files written before
// the programs spoke UTF-8. POSIX systems have no such code page: the bytes
// stay as they are.
std::string AnsiToUtf8(std::string_view text);

}  // namespace hv
