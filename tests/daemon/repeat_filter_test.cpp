// The duplicate test's memory: which repeats are counted, and the line that
// counts them.
#include <gtest/gtest.h>

#include "daemon/repeat_filter.h"

namespace hv {
namespace {

TEST(RepeatFilter, counts_repeats_of_a_routed_message_in_runs) {
  RepeatFilter filter;
  filter.Start("10.0.0.1");
  EXPECT_FALSE(filter.Count());  // refused, so not logged: its repeats are not either
  EXPECT_EQ(filter.TakeCount(), 0);

  filter.SetRouted();
  EXPECT_TRUE(filter.Count());  // the first of a run
  EXPECT_FALSE(filter.Count());
  EXPECT_EQ(filter.TakeCount(), 2);
  EXPECT_EQ(filter.TakeCount(), 0);
  EXPECT_TRUE(filter.Count());  // a new run

  filter.SetWaiting(true);
  filter.Start("10.0.0.2");
  EXPECT_EQ(filter.Peer(), "10.0.0.2");
  EXPECT_FALSE(filter.Waiting());
}

TEST(RepeatFilter, the_repeat_line_keeps_the_tag_of_the_repeated_text) {
  const struct {
    const char* text;
    int count;
    const char* line;
  } rows[] = {
      {"sshd[77]: Failed password", 4, "sshd[77]: last message repeated 4 times"},
      {"app: A", 1, "app: last message repeated 1 times"},
      {"untagged text", 2, "last message repeated 2 times"},
      {": no tag before the colon", 3, "last message repeated 3 times"},
  };
  RepeatFilter filter;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(filter.RepeatLine(row.text, row.count), row.line);
  }
}

}  // namespace
}  // namespace hv
