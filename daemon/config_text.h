// The text of syslog.conf as the rules read it: UTF-8, whatever editor saved it.
#pragma once

#include <string>
#include <string_view>

namespace hv {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or values above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// A leading UTF-8 byte order mark (Notepad writes one) is dropped; a text
// that is not valid UTF-8 was saved in the system's ANSI code page and is
// converted from it (on POSIX systems its bytes stay as they are).
std::string ConfigTextToUtf8(std::string_view bytes);

}  // namespace hv
