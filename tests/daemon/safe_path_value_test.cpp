// Sender values as pieces of file names: the hostile values that a host name
// or tag may carry, each turned into one harmless name in the folder.
#include <gtest/gtest.h>

#include <string>

#include "daemon/safe_path_value.h"

namespace hv::test {
namespace {

std::string Safe(std::string_view value) {
  std::string out;
  AppendSafePathValue(out, value);
  return out;
}

TEST(SafePathValue, turns_each_hostile_value_into_one_plain_name) {
  const struct {
    std::string value;
    std::string expected;
  } cases[] = {
      {"router1.example.org", "router1.example.org"},
      {"../../etc/passwd", "______etc_passwd"},
      {"..", "__"},
      {".", "_"},
      {".hidden", "_hidden"},
      {"a..b", "a__b"},
      {"/", "_"},
      {"\\", "_"},
      {"C:\\Windows", "C__Windows"},
      {std::string("a\0b", 3), "a_b"},
      {"tab\there\nline\x7f", "tab_here_line_"},
      {"", "-"},
      {"a<b>c\"d|e?f*", "a_b_c_d_e_f_"},
      {"trailing. ", "trailing__"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},                // valid UTF-8 stays
      {"bad\xff\xc3(end", "bad__(end"},            // invalid bytes replaced one by one
      {"\xed\xa0\x80", "___"},                      // a surrogate is no character
      {"\xc0\xaf", "__"},                           // nor is an overlong '/'
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"NUL", "_NUL"},
      {"aux.log.1", "_aux.log.1"},
      {"COM1", "_COM1"},
      {"lpt9.x", "_lpt9.x"},
      {"COM0", "COM0"},
      {"CONSOLE", "CONSOLE"},
      {"PRN.", "PRN_"},
  };
  for (const auto& c : cases) EXPECT_EQ(Safe(c.value), c.expected) << "value: " << c.value;
}

TEST(SafePathValue, cuts_a_long_value_on_a_character_boundary) {
  EXPECT_EQ(Safe(std::string(300, 'h')), std::string(kMaxPathValueBytes, 'h'));
  // 63 ASCII bytes and a two-byte character: the character does not fit whole.
  const std::string value = std::string(63, 'a') + "\xc3\xa9" + "tail";
  EXPECT_EQ(Safe(value), std::string(63, 'a'));
  // A cut that leaves a dot at the end replaces it as any trailing dot.
  EXPECT_EQ(Safe(std::string(63, 'b') + ".x"), std::string(63, 'b') + "_");
}

TEST(SafePathValue, appends_to_what_the_path_holds_already) {
  std::string out = "/var/log/remote/";
  AppendSafePathValue(out, "../x");
  out += ".log";
  EXPECT_EQ(out, "/var/log/remote/___x.log");
  out = "/logs/";
  AppendSafePathValue(out, "con");  // the device test looks at the value alone
  EXPECT_EQ(out, "/logs/_con");
}

}  // namespace
}  // namespace hv::test
