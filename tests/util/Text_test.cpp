// The text helpers at the edges of their ranges.
#include "util/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hv {
namespace {

TEST(Text, escapes_exactly_the_bytes_below_blank_except_tab_and_del) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {std::string(1, '\0'), "#000"},
      {"\x01", "#001"},
      {"\n", "#012"},
      {"\x1b", "#033"},
      {"\x1f", "#037"},
      {"\x7f", "#177"},
      {"\t", "\t"},
      {" ", " "},
      {"~", "~"},
      {"\xe9", "\xe9"},
      {"\x80", "\x80"},
      {"\xff", "\xff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeControls(c.in), c.out) << "byte " << static_cast<int>(static_cast<unsigned char>(c.in[0]));
    // The same byte between plain runs: nothing around it is lost or moved.
    EXPECT_EQ(EscapeControls("ab" + c.in + "cd"), "ab" + c.out + "cd");
  }
  EXPECT_EQ(EscapeControls(""), "");
  EXPECT_EQ(EscapeControls("\r\n\r\n"), "#015#012#015#012");
}

// Long texts are scanned eight bytes at a time: each byte value at each place
// of two words and a tail, among plain bytes and among bytes that sit next to
// the edges of the test (blank, 126, 128, 160), escapes as the byte rule says.
TEST(Text, escapes_each_byte_value_wherever_it_stands_in_a_long_text) {
  auto byte_by_byte = [](std::string_view text) {
    std::string out;
    // A text of one byte is never scanned by words.
    for (char c : text) out += EscapeControls(std::string(1, c));
    return out;
  };
  for (char fill : {'a', ' ', '~', '\x80', '\xa0', '\xff'}) {
    for (int byte = 0; byte < 256; ++byte) {
      for (std::size_t at = 0; at < 19; ++at) {
        std::string text(19, fill);
        text[at] = static_cast<char>(byte);
        ASSERT_EQ(EscapeControls(text), byte_by_byte(text))
            << "byte " << byte << " at " << at << " among " << static_cast<int>(static_cast<unsigned char>(fill));
      }
    }
  }
}

// Blocks of sixteen and the last sixteen read at once: one or two bytes to
// escape at any two places of texts just below, at and past those edges,
// among plain bytes and next to TAB (below 32, yet kept); appended, in
// place, and in place after a head that is left as it is.
TEST(Text, escapes_bytes_at_every_place_of_the_blocks_and_the_last_sixteen) {
  auto byte_by_byte = [](std::string_view text) {
    std::string out;
    for (char c : text) out += EscapeControls(std::string(1, c));
    return out;
  };
  for (std::size_t length : {15, 16, 17, 31, 32, 33, 47}) {
    for (char fill : {'x', '\t'}) {
      for (std::size_t first = 0; first < length; ++first) {
        for (std::size_t second = first; second < length; ++second) {
          std::string text(length, fill);
          text[first] = '\n';
          text[second] = '\x7f';
          const std::string expected = byte_by_byte(text);
          ASSERT_EQ(EscapeControls(text), expected) << "length " << length << " at " << first << ", " << second;
          std::string scratch;
          std::string in_place = text;
          EscapeInPlace(in_place, 0, scratch);
          ASSERT_EQ(in_place, expected) << "in place, length " << length << " at " << first << ", " << second;
          // Only the text from `from` on is escaped, not the head before it.
          std::string after_head = "\x01head" + text;
          EscapeInPlace(after_head, 5, scratch);
          ASSERT_EQ(after_head, "\x01head" + expected) << "after a head, length " << length << " at " << first;
        }
      }
    }
  }
}

TEST(Text, append_escaped_keeps_what_was_there) {
  std::string out = "head ";
  AppendEscaped(out, "a\nb");
  EXPECT_EQ(out, "head a#012b");
}

TEST(Text, assign_text_copies_from_elsewhere_and_from_inside_the_target) {
  const std::string long_text(100, 'x');
  std::string target = "previous text that is longer than the next";
  AssignText(target, "short");
  EXPECT_EQ(target, "short");
  AssignText(target, long_text);
  EXPECT_EQ(target, long_text);
  AssignText(target, "");
  EXPECT_EQ(target, "");
  // A part of the target itself, at its start, in its middle and at its end.
  target = "0123456789";
  AssignText(target, std::string_view(target).substr(0, 4));
  EXPECT_EQ(target, "0123");
  target = "0123456789";
  AssignText(target, std::string_view(target).substr(3, 4));
  EXPECT_EQ(target, "3456");
  target = "0123456789";
  AssignText(target, std::string_view(target).substr(6));
  EXPECT_EQ(target, "6789");
}

TEST(Text, trims_blanks_and_control_bytes_at_both_ends_only) {
  EXPECT_EQ(TrimControl(" \t\r\n\x01 a \x1b b\x7f \x00"), "a \x1b b\x7f");
  EXPECT_EQ(TrimControl(std::string_view("\0x\0", 3)), "x");
  EXPECT_EQ(TrimControl(" \t "), "");
  EXPECT_EQ(TrimControl("!"), "!");  // 33 is kept
}

TEST(Text, compares_ascii_letters_without_case_and_other_bytes_exactly) {
  EXPECT_TRUE(EqualsIgnoreCase("LocalHost", "LOCALHOST"));
  EXPECT_TRUE(EqualsIgnoreCase("", ""));
  EXPECT_FALSE(EqualsIgnoreCase("host", "hosts"));
  EXPECT_FALSE(EqualsIgnoreCase("@", "`"));  // 0x40 and 0x60 differ by 32 but are no letters
  EXPECT_FALSE(EqualsIgnoreCase("[", "{"));
  EXPECT_FALSE(EqualsIgnoreCase("\xc9", "\xe9"));  // Latin-1 É / é are not folded
  EXPECT_EQ(LowerAscii("MiXeD-ÄZ@"), "mixed-Äz@");
}

TEST(Text, splits_lines_at_cr_lf_and_cr_lf) {
  struct Case {
    std::string in;
    std::vector<std::string> out;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two line ends
      {"\n\n", {"", ""}},
      {"a\r", {"a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitLines(c.in), c.out) << c.in;
}

TEST(Text, error_text_reads_what_code_and_system_text) {
  EXPECT_EQ(ErrorText("Cannot open file \"x\"", 2, "No such file or directory"),
            "Cannot open file \"x\": 2 (No such file or directory)");
  EXPECT_EQ(ErrorText("send", std::make_error_code(std::errc::connection_refused)),
            "send: " + std::to_string(static_cast<int>(std::errc::connection_refused)) + " (" +
                std::make_error_code(std::errc::connection_refused).message() + ")");
}

}  // namespace
}  // namespace hv
