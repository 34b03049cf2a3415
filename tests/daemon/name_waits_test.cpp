// The queues of messages that wait for their sender's name: bounds, order
// of deadlines, and what an answer or a fallback gives back.
#include <gtest/gtest.h>

#include <string>

#include "daemon/name_waits.h"

namespace hv {
namespace {

using Clock = NameWaits::Clock;

NameWaits::Message Datagram(std::size_t i) { return NameWaits::Message{std::to_string(i), DateTime{}}; }

TEST(NameWaits, a_sender_and_all_senders_wait_with_a_bounded_number_of_messages) {
  NameWaits waits;
  const Clock::time_point now = Clock::now();
  NameWaits::Wait& first = waits.Begin("10.0.0.1", now);
  for (std::size_t i = 0; i < NameWaits::kMaxPerSender; ++i) ASSERT_TRUE(waits.Add(first, Datagram(i)));
  EXPECT_FALSE(waits.Add(first, Datagram(0)));  // the sender's bound

  // Other senders fill the total up to its bound.
  std::size_t sender = 2;
  while (waits.Total() < NameWaits::kMaxTotal) {
    NameWaits::Wait& wait = waits.Begin("10.0.0." + std::to_string(sender++), now);
    for (std::size_t i = 0; i < NameWaits::kMaxPerSender && waits.Total() < NameWaits::kMaxTotal; ++i)
      ASSERT_TRUE(waits.Add(wait, Datagram(i)));
  }
  NameWaits::Wait& late = waits.Begin("10.0.0.99", now);
  EXPECT_FALSE(waits.Add(late, Datagram(0)));  // the bound of all

  const NameWaits::Messages released = waits.FallBack(first);
  ASSERT_EQ(released.size(), NameWaits::kMaxPerSender);
  EXPECT_EQ(released.front().raw, "0");
  EXPECT_EQ(released.back().raw, std::to_string(NameWaits::kMaxPerSender - 1));
  EXPECT_TRUE(first.fell_back);
  EXPECT_TRUE(waits.Add(late, Datagram(0)));  // room again
}

TEST(NameWaits, overdue_waits_come_in_order_skipping_those_answered_or_fallen_back) {
  NameWaits waits;
  const Clock::time_point start = Clock::now();
  for (int i = 1; i <= 4; ++i) {
    NameWaits::Wait& wait = waits.Begin("10.0.0." + std::to_string(i), start + std::chrono::milliseconds(i));
    waits.Add(wait, Datagram(i));
  }
  EXPECT_EQ(waits.End("10.0.0.2").size(), 1u);  // answered
  waits.FallBack(*waits.Find("10.0.0.3"));      // fell back by a bound
  EXPECT_EQ(waits.Total(), 2u);

  std::string address;
  EXPECT_EQ(waits.NextOverdue(start + NameWaits::kWait, address), nullptr);  // none is due yet
  const Clock::time_point late = start + NameWaits::kWait + std::chrono::milliseconds(10);
  ASSERT_EQ(waits.NextOverdue(late, address), waits.Find("10.0.0.1"));
  EXPECT_EQ(address, "10.0.0.1");
  ASSERT_NE(waits.NextOverdue(late, address), nullptr);
  EXPECT_EQ(address, "10.0.0.4");
  EXPECT_EQ(waits.NextOverdue(late, address), nullptr);
  EXPECT_FALSE(waits.HasDeadlines());
  EXPECT_TRUE(waits.Has("10.0.0.3"));  // a fallen-back sender keeps its wait until the answer
  EXPECT_FALSE(waits.Has("10.0.0.2"));
}

}  // namespace
}  // namespace hv
