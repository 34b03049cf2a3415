// Sender names looked up off the loop: messages wait for their sender's name
// in arrival order, fall back to the address after the wait, and the cache
// keeps a bounded number of names.
#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "daemon_fixture.h"

namespace hv::test {
namespace {

class SenderNamesTest : public DaemonTest {
 protected:
  void SetUp() override {
    DaemonTest::SetUp();
    daemon->AcceptRemote = true;
    Load("*.* " + Path("all.log") + "\n");
  }

  // Hands a datagram over without running the loop.
  void Receive(const std::string& text, const std::string& peer) {
    Deliver("<13>Jan  1 09:05:03 h app: " + text, peer);
  }

  // The logged lines without their time text.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::string content = ReadFile(Path("all.log"));
    for (std::size_t start = 0, end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = content.substr(start + 16, end - start - 16);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(SenderNamesTest, messages_wait_for_their_senders_name_in_arrival_order) {
  names.names["10.0.0.1"] = "slow.corp.lan";
  names.names["10.0.0.2"] = "fast.corp.lan";
  names.held = {"10.0.0.1"};
  Receive("1a", "10.0.0.1");
  Receive("2a", "10.0.0.2");
  Receive("1b", "10.0.0.1");
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return daemon->WaitingMessages() == 2; }));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"fast.corp.lan app: 2a"}));  // not held up by the slow one

  names.Release();
  Settle();
  Receive("1c", "10.0.0.1");  // from the cache now
  EXPECT_EQ(Lines(), (std::vector<std::string>{"fast.corp.lan app: 2a", "slow.corp.lan app: 1a",
                                               "slow.corp.lan app: 1b", "slow.corp.lan app: 1c"}));
  EXPECT_EQ(names.lookups, 2);
}

TEST_F(SenderNamesTest, after_the_wait_the_address_stands_for_the_name_until_the_answer) {
  names.names["10.0.0.1"] = "slow.corp.lan";
  names.held = {"10.0.0.1"};
  Receive("a", "10.0.0.1");
  Receive("b", "10.0.0.1");
  daemon->FallBackOverdueSenders(std::chrono::steady_clock::now() + THVSyslogDaemon::kNameWait / 2);
  EXPECT_TRUE(Lines().empty());
  daemon->FallBackOverdueSenders(std::chrono::steady_clock::now() + THVSyslogDaemon::kNameWait);
  Receive("c", "10.0.0.1");  // logged at once
  EXPECT_EQ(Lines(), (std::vector<std::string>{"10.0.0.1 app: a", "10.0.0.1 app: b", "10.0.0.1 app: c"}));

  names.Release();
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return daemon->HostCache.Peek("10.0.0.1") != nullptr; }));
  Receive("d", "10.0.0.1");
  EXPECT_EQ(Lines().back(), "slow.corp.lan app: d");
}

TEST_F(SenderNamesTest, the_name_wait_timer_falls_back_by_itself) {
  names.held = {"10.0.0.1"};
  Receive("a", "10.0.0.1");
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return daemon->WaitingMessages() == 0; }));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"10.0.0.1 app: a"}));
}

TEST_F(SenderNamesTest, a_full_queue_makes_its_sender_fall_back_without_losing_a_message) {
  names.held = {"10.0.0.1"};
  const std::size_t n = THVSyslogDaemon::kMaxWaitingPerSender + 5;
  for (std::size_t i = 0; i < n; ++i) Receive(std::to_string(i), "10.0.0.1");
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), n);
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(lines[i], "10.0.0.1 app: " + std::to_string(i));
  EXPECT_EQ(daemon->WaitingMessages(), 0u);
}

// The bounds of what waits: a sender's 257th waiting message, and a message
// beyond 1 024 waiting in all, make that sender stop waiting: its queue goes
// first, in order, under its address, and no message is lost.
TEST_F(SenderNamesTest, a_bound_of_the_waits_releases_the_senders_queue_first_and_loses_nothing) {
  const std::size_t per_sender = THVSyslogDaemon::kMaxWaitingPerSender;
  auto sender = [](int i) { return "10.0.0." + std::to_string(i); };
  std::map<std::string, std::size_t> sent;
  auto send = [&](int i, std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) Receive(std::to_string(sent[sender(i)]++), sender(i));
  };
  auto expect_released = [&](int i, std::size_t from_line) {
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), from_line + sent[sender(i)]);
    for (std::size_t n = 0; n < sent[sender(i)]; ++n)
      EXPECT_EQ(lines[from_line + n], sender(i) + " app: " + std::to_string(n));
  };
  for (int i = 1; i <= 6; ++i) names.held.insert(sender(i));

  send(1, per_sender);
  EXPECT_TRUE(Lines().empty());
  send(1, 1);  // the sender's bound
  expect_released(1, 0);
  EXPECT_EQ(daemon->WaitingMessages(), 0u);

  // Three full queues and two more reach the bound of all (1 024) exactly.
  for (int i = 2; i <= 4; ++i) send(i, per_sender);
  send(5, 200);
  send(6, THVSyslogDaemon::kMaxWaiting - 3 * per_sender - 200);
  ASSERT_EQ(daemon->WaitingMessages(), THVSyslogDaemon::kMaxWaiting);
  EXPECT_EQ(Lines().size(), per_sender + 1);
  send(5, 1);  // below its own bound, beyond the bound of all
  expect_released(5, per_sender + 1);
  EXPECT_EQ(daemon->WaitingMessages(), THVSyslogDaemon::kMaxWaiting - 200);

  names.Release();
  Settle();
  std::map<std::string, std::size_t> logged;
  for (const std::string& line : Lines()) {
    const std::string text = line.substr(line.find(": ") + 2);
    const std::string host = line.substr(0, line.find(' '));  // no sender has a name
    EXPECT_EQ(text, std::to_string(logged[host]++)) << line;  // in order, none missing
  }
  EXPECT_EQ(logged, sent);
}

TEST_F(SenderNamesTest, beyond_the_bound_on_look_ups_a_new_sender_is_logged_under_its_address_at_once) {
  auto address = [](std::size_t i) { return "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); };
  for (std::size_t i = 0; i < THVSyslogDaemon::kMaxLookups; ++i) names.held.insert(address(i));
  for (std::size_t i = 0; i < THVSyslogDaemon::kMaxLookups; ++i) Receive("waits", address(i));
  EXPECT_TRUE(Lines().empty());
  const std::string late = address(THVSyslogDaemon::kMaxLookups);
  names.names[late] = "late.corp.lan";
  Receive("late", late);
  EXPECT_EQ(Lines(), (std::vector<std::string>{late + " app: late"}));
  names.Release();
  Settle();
  EXPECT_EQ(Lines().size(), THVSyslogDaemon::kMaxLookups + 1);
  Receive("again", late);  // asks now, and waits for the answer
  Settle();
  EXPECT_EQ(Lines().back(), "late.corp.lan app: again");
}

TEST_F(SenderNamesTest, the_local_address_is_asked_once_for_many_look_ups) {
  Receive("first", "10.0.0.1");
  Settle();
  for (int i = 2; i <= 6; ++i) Receive("pc", "10.0.0." + std::to_string(i));
  Receive("own", "192.0.2.10");  // the local address: logged under its short name
  Settle();
  EXPECT_EQ(names.local_asks, 1);
  const std::vector<std::string> lines = Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "myhost app: own"), lines.end());
}

TEST_F(SenderNamesTest, duplicates_and_refused_senders_never_wait) {
  names.held = {"10.0.0.1", "10.0.0.9"};
  Receive("a", "10.0.0.1");
  Receive("a", "10.0.0.1");  // the same text again: dropped at reception
  daemon->AcceptRemote = false;
  Receive("b", "10.0.0.9");
  EXPECT_EQ(daemon->WaitingMessages(), 1u);
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return names.lookups >= 1; }));
  loop.RunFor(std::chrono::milliseconds(50));
  EXPECT_EQ(names.lookups, 1);  // none for the refused sender
}

// A sender's first message waits for its name; its repeats are dropped and
// counted, then a different message comes. The events of a row: A and B are
// messages, '+' the name's answer, '!' the end of the wait.
struct RepeatOrder {
  const char* events;
  const char* host_of_a;  // the count goes under the same name
  const char* host_of_b;
};

void PrintTo(const RepeatOrder& row, std::ostream* out) { *out << row.events; }

class RepeatCountTest : public SenderNamesTest, public ::testing::WithParamInterface<RepeatOrder> {};

TEST_P(RepeatCountTest, the_repeat_count_follows_its_message_under_the_same_name) {
  const std::string sender = "10.0.0.1";
  names.names[sender] = "slow.corp.lan";
  names.held = {sender};
  for (const char* event = GetParam().events; *event != '\0'; ++event) {
    if (*event == '+') {
      names.Release();
      ASSERT_TRUE(RunLoopUntil(loop, [&] { return daemon->HostCache.Peek(sender) != nullptr; }));
    } else if (*event == '!') {
      daemon->FallBackOverdueSenders(std::chrono::steady_clock::now() + THVSyslogDaemon::kNameWait);
    } else {
      Receive(std::string(1, *event), sender);
    }
  }
  const std::string a = GetParam().host_of_a;
  EXPECT_EQ(Lines(), (std::vector<std::string>{a + " app: A", a + " app: last message repeated 2 times",
                                               std::string(GetParam().host_of_b) + " app: B"}));
}

INSTANTIATE_TEST_SUITE_P(EveryOrder, RepeatCountTest,
                         ::testing::Values(RepeatOrder{"AAAB+", "slow.corp.lan", "slow.corp.lan"},
                                           RepeatOrder{"AAA+B", "slow.corp.lan", "slow.corp.lan"},
                                           RepeatOrder{"AAAB!", "10.0.0.1", "10.0.0.1"},
                                           RepeatOrder{"AAA!B", "10.0.0.1", "10.0.0.1"},
                                           RepeatOrder{"AAA!+B", "10.0.0.1", "slow.corp.lan"}));

TEST(HostCache, evicts_the_least_recently_used_entry_but_never_the_pinned_one) {
  HostNameCache cache(3);
  auto add = [&](const char* address) {
    auto entry = std::make_unique<TResolveHost>();
    entry->IPAddress = address;
    cache.Add(std::move(entry));
  };
  cache.Pin("own");
  add("own");
  add("a");
  add("b");
  add("c");  // "own" is the oldest but stays: "a" leaves
  EXPECT_EQ(cache.Peek("a"), nullptr);
  ASSERT_NE(cache.Find("b"), nullptr);  // "b" used: "c" is now the oldest besides "own"
  add("d");
  EXPECT_EQ(cache.Peek("c"), nullptr);
  EXPECT_NE(cache.Peek("own"), nullptr);
  EXPECT_NE(cache.Peek("b"), nullptr);
  EXPECT_NE(cache.Peek("d"), nullptr);
  add("d");  // a new answer for an address replaces its entry
  EXPECT_EQ(cache.size(), 3u);
}

}  // namespace
}  // namespace hv::test
