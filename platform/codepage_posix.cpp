// POSIX systems have no double-byte ANSI code page: no byte is a lead byte.
#include "platform/codepage.h"

namespace hv {

bool IsLeadByte(unsigned char) { return false; }

std::string AnsiToUtf8(std::string_view text) { return std::string(text); }

}  // namespace hv
