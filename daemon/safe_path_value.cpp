// Sender values as file-name pieces.
#include "daemon/safe_path_value.h"

#include <array>
#include <cstdint>

namespace hv {

namespace {

constexpr char kReplacement = '_';

// Bytes that never stand in a name piece: separators, control bytes and the
// characters Windows refuses in a file name.
bool UnsafeByte(unsigned char c) {
  if (c < 32 || c == 127) return true;
  switch (c) {
    case '/': case '\\': case ':': case '<': case '>': case '"': case '|': case '?': case '*':
      return true;
    default:
      return false;
  }
}

// The length of the valid UTF-8 character at the start of `s` (RFC 3629:
// no overlong forms, no surrogates, nothing above U+10FFFF); 0 when the
// bytes there are not one.
std::size_t Utf8CharLength(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  if (b(1) < low || b(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  return length;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens a device for these names whatever extension follows them.
bool NamesWindowsDevice(std::string_view piece) {
  const std::string_view base = piece.substr(0, piece.find('.'));
  std::array<char, 4> upper{};
  if (base.size() != 3 && base.size() != 4) return false;
  for (std::size_t i = 0; i < base.size(); ++i) upper[i] = Upper(base[i]);
  const std::string_view name(upper.data(), base.size());
  if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") return true;
  if (name.size() != 4 || name[3] < '1' || name[3] > '9') return false;
  const std::string_view stem = name.substr(0, 3);
  return stem == "COM" || stem == "LPT";
}

}  // namespace

void AppendSafePathValue(std::string& out, std::string_view value) {
  if (value.empty()) {
    out += '-';
    return;
  }
  const std::size_t start = out.size();
  std::size_t i = 0;
  while (i < value.size()) {
    const char c = value[i];
    std::size_t length = Utf8CharLength(value.substr(i));
    const std::size_t written = out.size() - start;
    const std::size_t needed = length == 0 ? 1 : length;
    if (written + needed > kMaxPathValueBytes) break;  // cut before the character, never inside it
    if (length == 0 || (length == 1 && UnsafeByte(static_cast<unsigned char>(c)))) {
      out += kReplacement;
      ++i;
      continue;
    }
    if (c == '.') {
      // A leading dot hides the file or, doubled, names the folder above.
      const bool leading = i == 0;
      const bool in_run = (i > 0 && value[i - 1] == '.') || (i + 1 < value.size() && value[i + 1] == '.');
      out += leading || in_run ? kReplacement : '.';
      ++i;
      continue;
    }
    out.append(value, i, length);
    i += length;
  }
  // Windows drops trailing dots and blanks from a name: "a." and "a" would be one file.
  for (std::size_t j = out.size(); j > start && (out[j - 1] == '.' || out[j - 1] == ' '); --j) out[j - 1] = kReplacement;
  if (NamesWindowsDevice(std::string_view(out).substr(start))) out.insert(start, 1, kReplacement);
}

}  // namespace hv
