// Cutting a text to a byte limit without splitting a UTF-8 character.
#pragma once

#include <cstddef>
#include <string_view>

namespace hv {

// The length to cut `text` to so that it holds at most `limit` bytes. When
// the text up to and including the character that spans the limit is valid
// UTF-8, the cut moves back to that character's first byte; any other text
// is cut at `limit` exactly, byte by byte as it came.
std::size_t Utf8CutLength(std::string_view text, std::size_t limit);

}  // namespace hv
