// A value from a sender made safe as a piece of a file name: whatever a
// sender puts in its host name or tag, the piece names one entry inside the
// folder it is placed in, never a folder above it nor a device.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hv {

// The most bytes a value adds to a path (before a device name's prefix).
constexpr std::size_t kMaxPathValueBytes = 64;

// Appends the value to `out` as a safe name piece. Every unsafe byte becomes
// '_': folder separators ('/' and '\'), control bytes, the bytes of invalid
// UTF-8, a leading '.', every '.' of a run of two or more, and Windows' own
// refusals (':' '<' '>' '"' '|' '?' '*', trailing dots and blanks). A value
// that names a Windows device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with
// an extension such as "CON.txt") gets a '_' in front. The Windows rules hold
// on every system, so that one configuration names the same files
// everywhere. An empty value becomes "-"; a longer one is cut at
// kMaxPathValueBytes, on a UTF-8 character boundary. Appends without
// allocating when `out` has room.
void AppendSafePathValue(std::string& out, std::string_view value);

}  // namespace hv
