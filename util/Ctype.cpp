// Character classes of the 256 byte values; only the letter classes are used.
#include "util/Ctype.h"

#include <array>

namespace hv {
namespace {

enum : unsigned char { kUpper = 1, kLower = 2 };

constexpr std::array<unsigned char, 256> MakeClasses() {
  std::array<unsigned char, 256> classes{};
  for (int c = 'A'; c <= 'Z'; ++c) classes[static_cast<std::size_t>(c)] = kUpper;
  for (int c = 'a'; c <= 'z'; ++c) classes[static_cast<std::size_t>(c)] = kLower;
  return classes;
}

constexpr std::array<unsigned char, 256> kClasses = MakeClasses();

}  // namespace

bool IsAlpha(unsigned char byte) { return (kClasses[byte] & (kUpper | kLower)) != 0; }

}  // namespace hv
