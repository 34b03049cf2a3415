// Reading a whole number the way both programs' options and the
// configuration read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace hv {

// Leading blanks, then either an optional sign and decimal digits, or
// hexadecimal digits behind "$", "x", "X", "0x" or "0X" (no sign). Anything
// else, an empty text, or a value outside the signed 32-bit range gives
// nothing.
std::optional<std::int32_t> StrToIntOpt(std::string_view text);

}  // namespace hv
