// Reports of failed actions: sent in order once the walk is over, never to
// the rule they are about, and never a report about a report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/hvsyslog_rules.h"
#include "daemon/report_queue.h"

namespace hv {
namespace {

TEST(ReportQueue, sends_in_order_with_those_queued_meanwhile_and_skips_the_rule_reported) {
  TSyslogConf disk("*.* /var/log/full.log");
  ReportQueue queue;
  EXPECT_FALSE(queue.Due());
  queue.Queue(&disk, "action 1 failed");
  queue.Queue(nullptr, "action 2 works again");
  ASSERT_TRUE(queue.Due());

  std::vector<std::string> sent;
  queue.SendAll([&](std::string_view text) {
    sent.emplace_back(text);
    EXPECT_FALSE(queue.Due());  // no report starts another sending
    EXPECT_EQ(queue.Reported(), sent.size() == 1 ? &disk : nullptr);
    if (sent.size() == 1) queue.Queue(nullptr, "debug.log failed");  // a failure met while reporting
  });
  EXPECT_EQ(sent, (std::vector<std::string>{"action 1 failed", "action 2 works again", "debug.log failed"}));
  EXPECT_EQ(queue.Reported(), nullptr);
  EXPECT_FALSE(queue.Due());
}

}  // namespace
}  // namespace hv
