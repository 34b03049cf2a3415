// CRC-32C, reflected polynomial 0x82F63B78, one table lookup per byte.
#include "util/crc32c.h"

#include <array>

namespace hv {

namespace {
constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // Entry 128 shifts down to 1 in seven steps, and the eighth turns it into 0x82F63B78.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kTable = MakeTable();
}  // namespace

std::uint32_t Crc32c(std::string_view bytes, std::uint32_t crc) {
  // Undoes the inversion of an earlier call's result, so bytes fed in pieces give the same
  // checksum as in one call.
  crc = ~crc;
  for (unsigned char b : bytes) crc = kTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace hv
