// The tag rule in each of its variants, on the texts where they part.
#include <gtest/gtest.h>

#include "syslog/tag.h"

namespace hv {
namespace {

TEST(Tag, each_variant_finds_the_tag_it_must_serve) {
  const struct {
    const char* text;
    std::size_t with_blanks;     // the message's parts
    std::size_t without_blanks;  // the repeat line
  } rows[] = {
      {"sshd[77]: Failed password", 9, 9},
      {"app: text", 4, 4},
      {"disk full: x", 10, 0},  // a word with a blank is a tag to Process/PID/Content only
      {"a:b c", 2, 2},          // the first colon ends the tag
      {": text", 0, 0},         // nothing before the colon
      {"no colon at all", 0, 0},
      {"", 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(TagLength(row.text, TagBlanks::kAllowed), row.with_blanks);
    EXPECT_EQ(TagLength(row.text, TagBlanks::kRefused), row.without_blanks);
  }
}

TEST(Tag, a_header_word_is_a_tag_when_it_ends_with_a_colon_or_holds_a_bracket) {
  const struct {
    const char* word;
    bool tag;
  } rows[] = {
      {"sshd[77]:", true}, {"app:", true}, {"su[42]", true}, {":", true},
      {"myhost", false},   {"", false},    {"a:b", false},   {"host.example.org", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.word);
    EXPECT_EQ(IsTagWord(row.word), row.tag);
  }
}

}  // namespace
}  // namespace hv
