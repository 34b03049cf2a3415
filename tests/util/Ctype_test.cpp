// Tests of the letter test over all 256 byte values.
#include "util/Ctype.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

// Checks the letter test by a sweep over the whole byte range against the two ASCII ranges, then
// by neighbours of those ranges.
TEST(IsAlpha, IsTrueExactlyForTheAsciiLetters) {
  int letters = 0;
  for (int byte = 0; byte < 256; ++byte) {
    const bool expected = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
    EXPECT_EQ(IsAlpha(static_cast<unsigned char>(byte)), expected) << "byte " << byte;
    letters += expected;
  }
  // Guards the expectation itself: 26 capitals and 26 small letters.
  EXPECT_EQ(letters, 52);
}

TEST(IsAlpha, IsFalseAtTheEdgesOfTheLetterRanges) {
  for (unsigned char byte : {0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7B, 0x80, 0xC0, 0xE9, 0xFF}) {
    EXPECT_FALSE(IsAlpha(byte)) << "byte " << static_cast<int>(byte);
  }
  for (unsigned char byte : {'A', 'Z', 'a', 'z'}) EXPECT_TRUE(IsAlpha(byte)) << byte;
}

}  // namespace
}  // namespace hv
