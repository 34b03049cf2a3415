// The counters' own pieces: the bounded table of busiest senders and the
// Prometheus text's escaping of hostile label values.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// The table gives way to the first least busy entry, as a scan of the
// whole table would find it, whatever the order of known and new senders.
TEST(SenderCounts, a_new_sender_takes_the_place_a_full_scan_would_give) {
  constexpr std::size_t kRoom = 8;
  SenderCounts table(kRoom);
  std::vector<SenderCounts::Entry> model;
  std::uint32_t seed = 7;
  for (int n = 0; n < 5000; ++n) {
    seed = seed * 1103515245U + 12345U;
    // A few busy senders and many that come once or twice.
    const std::uint32_t pick = (seed >> 8) % 100;
    const std::string address = "10.0.0." + std::to_string(pick < 50 ? pick % 4 : pick);
    table.Count(address, n);
    auto known = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.address == address; });
    if (known == model.end() && model.size() < kRoom) {
      model.push_back({address, 0, 0});
      known = model.end() - 1;
    } else if (known == model.end()) {
      known = std::min_element(model.begin(), model.end(),
                               [](const auto& a, const auto& b) { return a.messages < b.messages; });
      known->address = address;
    }
    ++known->messages;
    known->last_seen_ms = n;
  }
  std::sort(model.begin(), model.end(), [](const auto& a, const auto& b) {
    return a.messages != b.messages ? a.messages > b.messages : a.address < b.address;
  });
  const std::vector<SenderCounts::Entry> busiest = table.Busiest();
  ASSERT_EQ(busiest.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    EXPECT_EQ(busiest[i].address, model[i].address) << i;
    EXPECT_EQ(busiest[i].messages, model[i].messages) << i;
    EXPECT_EQ(busiest[i].last_seen_ms, model[i].last_seen_ms) << i;
  }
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
