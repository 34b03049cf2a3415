// The JetStream queue: a message leaves only when acknowledged, the window
// bounds what is in flight, a failure sends the message and those after it
// again in order (the first alone, once nothing is out, until it is
// stored), a late result of an earlier try changes nothing, and a full
// store drops and counts.
#include <gtest/gtest.h>

#include <vector>

#include "daemon/jetstream/publish_queue.h"

namespace hv::test {
namespace {

struct Sent {
  std::uint64_t token;
  std::string body;
};

class PublishQueueTest : public ::testing::Test {
 protected:
  PublishQueue queue{std::make_unique<MemoryPublishStore>(5, 1 << 20), 3};
  std::vector<Sent> sent;
  bool up = true;

  void Send() {
    queue.Send([this](std::uint64_t token, const PendingMessage& message) {
      if (!up) return false;
      sent.push_back({token, message.body});
      return true;
    });
  }
  std::vector<std::string> SentBodies() const {
    std::vector<std::string> bodies;
    for (const Sent& s : sent) bodies.push_back(s.body);
    return bodies;
  }
  void AddAll(std::initializer_list<const char*> bodies) {
    for (const char* body : bodies) ASSERT_TRUE(queue.Add("s", body));
  }
};

TEST_F(PublishQueueTest, holds_each_message_until_its_acknowledgement_and_bounds_the_window) {
  AddAll({"1", "2", "3", "4"});
  Send();
  EXPECT_EQ(SentBodies(), (std::vector<std::string>{"1", "2", "3"}));  // the window is 3
  // An acknowledgement out of order frees the window but the message before it stays.
  queue.Result(sent[1].token, true);
  EXPECT_EQ(queue.Depth(), 4u);
  Send();
  EXPECT_EQ(SentBodies().back(), "4");
  queue.Result(sent[0].token, true);
  EXPECT_EQ(queue.Depth(), 2u);  // 1 and 2 left together
  const auto counts = queue.GetCounts();
  EXPECT_EQ(counts.acked, 2u);
  EXPECT_EQ(counts.in_flight, 2u);
}

TEST_F(PublishQueueTest, sends_a_failed_message_and_the_later_ones_again_in_order) {
  AddAll({"1", "2", "3", "4"});
  Send();
  queue.Result(sent[0].token, true);
  EXPECT_TRUE(queue.Result(sent[1].token, false));
  // 3 is still out and may yet be stored: nothing goes before its result.
  sent.clear();
  Send();
  EXPECT_TRUE(sent.empty());
  // Its own failure (of the first try) marks nothing twice.
  EXPECT_FALSE(queue.Result(PublishQueue::Token(3, 1), false));
  // Then 2 goes alone, again after a failure, and the window opens only
  // once the stream holds it: 3 cannot be stored ahead of 2.
  Send();
  EXPECT_EQ(SentBodies(), (std::vector<std::string>{"2"}));
  EXPECT_TRUE(queue.Result(sent[0].token, false));
  Send();
  EXPECT_EQ(SentBodies(), (std::vector<std::string>{"2", "2"}));
  EXPECT_TRUE(queue.Recovering());
  queue.Result(sent[1].token, true);
  EXPECT_FALSE(queue.Recovering());
  Send();
  EXPECT_EQ(SentBodies(), (std::vector<std::string>{"2", "2", "3", "4"}));
  EXPECT_EQ(queue.GetCounts().resent, 3u);
  queue.Result(sent[2].token, true);
  queue.Result(sent[3].token, true);
  EXPECT_EQ(queue.Depth(), 0u);
  EXPECT_EQ(queue.GetCounts().acked, 4u);
}

TEST_F(PublishQueueTest, sends_everything_in_flight_again_after_a_reconnect) {
  AddAll({"1", "2", "3", "4"});
  Send();
  const std::vector<Sent> first = sent;
  queue.Result(first[1].token, true);  // 2 is stored; 1 and 3 are in doubt
  queue.SendAllAgain();
  sent.clear();
  // The first tries of 1 and 3 are still out: nothing goes until their results.
  Send();
  EXPECT_FALSE(queue.Result(first[2].token, false));
  Send();
  EXPECT_TRUE(sent.empty());
  // A late acknowledgement of an earlier try counts: the stream holds 1.
  queue.Result(first[0].token, true);
  Send();
  EXPECT_EQ(SentBodies(), (std::vector<std::string>{"3"}));
  queue.Result(sent[0].token, true);
  Send();
  EXPECT_EQ(SentBodies(), (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(queue.GetCounts().acked, 3u);
}

TEST_F(PublishQueueTest, stops_while_the_connection_refuses_and_goes_on_in_order) {
  AddAll({"1", "2"});
  up = false;
  Send();
  EXPECT_TRUE(sent.empty());
  up = true;
  Send();
  EXPECT_EQ(SentBodies(), (std::vector<std::string>{"1", "2"}));
}

TEST_F(PublishQueueTest, drops_and_counts_what_a_full_store_cannot_take) {
  AddAll({"1", "2", "3", "4", "5"});
  EXPECT_FALSE(queue.Add("s", "6"));
  EXPECT_EQ(queue.GetCounts().dropped, 1u);
  Send();
  queue.Result(sent[0].token, true);
  EXPECT_TRUE(queue.Add("s", "7"));  // room again; sequence numbers go on without a gap
  EXPECT_EQ(queue.GetCounts().depth, 5u);
}

TEST(MemoryPublishStore, holds_to_its_byte_bound) {
  MemoryPublishStore store(100, 10);
  PendingMessage message;
  message.subject = "ab";
  message.body = "cdef";
  EXPECT_TRUE(store.Append(message));
  EXPECT_FALSE(store.Append(PendingMessage{0, "abc", "defgh", {}}));  // 6 + 8 > 10
  store.PopFront();
  EXPECT_TRUE(store.Append(PendingMessage{0, "abc", "defgh", {}}));
}

}  // namespace
}  // namespace hv::test
