// The text of syslog.conf: a byte order mark is dropped, UTF-8 is kept, and a
// file that is not UTF-8 is read in the ANSI code page (bytes as they are on
// POSIX systems).
#include "daemon/config_text.h"

#include <gtest/gtest.h>

#include "support/system.h"

namespace hv {
namespace {

TEST(ConfigText, tells_well_formed_utf8_from_the_rest) {
  struct Case {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"*.* STDOUT", true},
      {"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x93\x9C", true},  // 2, 3 and 4 bytes
      {"caf\xE9", false},                                   // Latin-1
      {"\xC0\xAF", false},                                  // overlong "/"
      {"\xE0\x80\xAF", false},                              // overlong, 3 bytes
      {"\xED\xA0\x80", false},                              // a surrogate
      {"\xF4\x90\x80\x80", false},                          // above U+10FFFF
      {"\xE2\x9C", false},                                  // cut at the end
      {"\xE2\x9C*", false},                                 // cut before ASCII
      {"\x80", false},                                      // lone continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(ConfigText, drops_a_leading_byte_order_mark_only) {
  EXPECT_EQ(ConfigTextToUtf8("\xEF\xBB\xBF*.* STDOUT\r\n"), "*.* STDOUT\r\n");
  EXPECT_EQ(ConfigTextToUtf8("\xEF\xBB\xBF*.* caf\xC3\xA9.log"), "*.* caf\xC3\xA9.log");
  EXPECT_EQ(ConfigTextToUtf8("*.* STDOUT\n\xEF\xBB\xBF"), "*.* STDOUT\n\xEF\xBB\xBF");
  EXPECT_EQ(ConfigTextToUtf8(""), "");
  EXPECT_EQ(ConfigTextToUtf8("\xEF\xBB\xBF"), "");
}

TEST(ConfigText, reads_a_file_that_is_not_utf8_in_the_ansi_code_page) {
#ifdef _WIN32
  const std::string ansi = test::SystemAnsiText("*.* caf\xC3\xA9.log");
  if (IsValidUtf8(ansi)) GTEST_SKIP() << "the ANSI code page here is UTF-8 itself";
  EXPECT_EQ(ConfigTextToUtf8(ansi), "*.* caf\xC3\xA9.log");
  EXPECT_EQ(ConfigTextToUtf8("\xEF\xBB\xBF" + ansi), "*.* caf\xC3\xA9.log");
#else
  EXPECT_EQ(ConfigTextToUtf8("*.* caf\xE9.log"), "*.* caf\xE9.log");
#endif
}

}  // namespace
}  // namespace hv
