// The lead-byte test of the system's ANSI code page on Windows.
#include "platform/codepage.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace hv {

bool IsLeadByte(unsigned char byte) { return ::IsDBCSLeadByte(byte) != FALSE; }

}  // namespace hv
