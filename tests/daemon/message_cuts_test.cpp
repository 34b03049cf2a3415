// The count of cut messages and its reports: the first at once, then at most
// one a minute, each naming its sender and the count so far.
#include "daemon/message_cuts.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using namespace std::chrono_literals;

TEST(MessageCuts, reports_the_first_at_once_then_once_a_minute_with_the_count) {
  MessageCuts cuts;
  const MessageCuts::Clock::time_point t0{};
  struct Row {
    const char* sender;
    std::chrono::seconds at;
    const char* report;  // nullptr: none due
  };
  const Row rows[] = {
      {"192.0.2.1", 0s, "message from 192.0.2.1 longer than 8192 bytes cut (1 so far)"},
      {"local", 1s, nullptr},
      {"192.0.2.2", 59s, nullptr},
      {"::1", 60s, "message from ::1 longer than 8192 bytes cut (4 so far)"},
      {"local", 119s, nullptr},
      {"local", 121s, "message from local longer than 8192 bytes cut (6 so far)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.at.count());
    const auto report = cuts.Cut(row.sender, 8192, t0 + row.at);
    if (row.report == nullptr) {
      EXPECT_FALSE(report) << *report;
    } else {
      ASSERT_TRUE(report);
      EXPECT_EQ(*report, row.report);
    }
  }
  EXPECT_EQ(cuts.Count(), 6u);
}

}  // namespace
}  // namespace hv
