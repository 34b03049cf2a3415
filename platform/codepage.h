// The system's ANSI code page, as far as splitting texts into bytes needs it.
#pragma once

namespace hv {

// True when the byte starts a double-byte character of the system's ANSI code
// page. POSIX systems take texts as single bytes (or UTF-8) and have no such
// code page, so there it is always false.
bool IsLeadByte(unsigned char byte);

}  // namespace hv
