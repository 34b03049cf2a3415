// POSIX systems have no double-byte ANSI code page: no byte is a lead byte.
#include "platform/codepage.h"

namespace hv {

bool IsLeadByte(unsigned char) { return false; }

}  // namespace hv
