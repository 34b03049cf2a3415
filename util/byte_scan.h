// Finding the first byte of a kind in a text, sixteen bytes at a time: the
// scans that every logged line or streamed message goes through.
#pragma once

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hv {

#if defined(__SSE2__)
using Bytes16 = __m128i;
inline Bytes16 LoadBytes16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#else
// A GCC and Clang vector type (NEON on ARM).
using Bytes16 = unsigned char __attribute__((vector_size(16)));
inline Bytes16 LoadBytes16(const char* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
#endif

// The first byte from p on that `bits16` marks, or end; `begin` (at or
// before p) is where the text starts. `bits16(at)` gives bit i set for each
// byte i of the sixteen at `at` that is sought. The last sixteen of the text
// are tested at once when fewer than sixteen are left, and a text shorter
// than sixteen bytes is tested in a copy.
template <class Bits16>
const char* FindFirstByte(const char* begin, const char* p, const char* end, Bits16 bits16) {
  for (; end - p >= 16; p += 16) {
    if (const unsigned bits = bits16(p)) return p + __builtin_ctz(bits);
  }
  if (p == end) return end;
  unsigned bits = 0;
  const char* from = p;
  if (end - begin >= 16) {
    from = end - 16;
    // The bytes before p were searched already (the one before it may be
    // one that the caller just dealt with).
    bits = bits16(from) & (~0u << (p - from));
  } else {
    char copy[16] = {};
    const auto left = static_cast<std::size_t>(end - p);
    std::memcpy(copy, p, left);
    bits = bits16(copy) & ((1u << left) - 1);
  }
  return bits != 0 ? from + __builtin_ctz(bits) : end;
}

}  // namespace hv
