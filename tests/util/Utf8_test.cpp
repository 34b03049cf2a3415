// The cut of a text to a byte limit that keeps UTF-8 characters whole.
#include "util/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hv {
namespace {

TEST(Utf8Cut, backs_up_to_a_character_start_only_in_valid_utf8) {
  struct Row {
    std::string text;
    std::size_t limit;
    std::size_t expected;
  };
  const std::vector<Row> rows = {
      {"short", 10, 5},
      {"abcdef", 4, 4},
      {"ab\xC3\xA9z", 3, 2},         // 2-byte character across the limit
      {"ab\xC3\xA9z", 4, 4},         // ends right at the limit
      {"a\xE2\x82\xAC", 3, 1},       // 3 bytes
      {"a\xF0\x9F\x98\x80z", 4, 1},  // 4 bytes
      {"\xFF"
       "ab\xC3\xA9",
       4, 4},  // an invalid byte before the limit
      {"ab\xC0\x80"
       "cd",
       3, 3},  // overlong form: not UTF-8
      {"ab\xED\xA0\x80"
       "cd",
       3, 3},  // surrogate: not UTF-8
      {"ab\xC3"
       "z",
       3, 3},            // lead byte without its continuation
      {"ab\xC3", 2, 2},  // the text ends inside the character
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Utf8CutLength(row.text, row.limit), row.expected);
  }
}

}  // namespace
}  // namespace hv
