// The counters' own pieces: the bounded table of busiest senders and the
// Prometheus text's escaping of hostile label values.
#include <gtest/gtest.h>

#include "daemon/stats/sender_counts.h"
#include "daemon/stats/stats_formats.h"

namespace hv {
namespace {

TEST(SenderCounts, keeps_the_busiest_within_its_bound) {
  SenderCounts table(4);
  for (int i = 0; i < 50; ++i) table.Count("10.0.0.1", i);
  for (int i = 0; i < 20; ++i) table.Count("10.0.0.2", i);
  // One-message senders fight over the two free places: each newcomer
  // inherits the count of the one it replaces, which stays below the busiest.
  for (int i = 0; i < 20; ++i) table.Count("192.0.2." + std::to_string(i), 100 + i);
  ASSERT_EQ(table.Size(), 4u);
  const auto busiest = table.Busiest();
  EXPECT_EQ(busiest[0].address, "10.0.0.1");
  EXPECT_EQ(busiest[0].messages, 50u);
  EXPECT_EQ(busiest[0].last_seen_ms, 49);
  EXPECT_EQ(busiest[1].address, "10.0.0.2");
  EXPECT_EQ(busiest[1].messages, 20u);
  EXPECT_EQ(busiest[2].messages + busiest[3].messages, 20u);  // the flood, counted once in all
}

TEST(SenderCounts, a_new_sender_that_keeps_talking_gets_in) {
  SenderCounts table(2);
  table.Count("a", 0);
  table.Count("b", 0);
  for (int i = 0; i < 5; ++i) table.Count("c", 1);
  const auto busiest = table.Busiest();
  ASSERT_EQ(busiest.size(), 2u);
  EXPECT_EQ(busiest[0].address, "c");
}

TEST(PrometheusText, escapes_label_values_and_names_each_family) {
  DaemonStats stats;
  stats.listeners.push_back({"unix", {}, std::nullopt, std::nullopt});
  stats.senders.push_back({"a\"b\\c\nd", 7, 1000});
  const std::string text = PrometheusText(stats);
  EXPECT_NE(text.find("hvsyslogd_sender_messages_total{sender=\"a\\\"b\\\\c\\nd\"} 7\n"), std::string::npos) << text;
  EXPECT_NE(text.find("# TYPE hvsyslogd_messages_received_total counter\n"), std::string::npos);
  // A listener whose drops the system does not report has no drop sample.
  EXPECT_EQ(text.find("hvsyslogd_kernel_drops_total{"), std::string::npos);
}

}  // namespace
}  // namespace hv
