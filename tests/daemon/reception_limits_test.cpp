// The limits that drop a received message before any other work: the
// per-sender rate limit (--rate-limit) and the refusal of other hosts
// without -r, each counted and reported at most once a minute.
#include <gtest/gtest.h>

#include <chrono>

#include "daemon/sender_rate_limit.h"
#include "daemon_fixture.h"
#include "platform/process.h"
#include "support/log_lines.h"
#include "support/run_loop.h"

namespace hv::test {
namespace {

using namespace std::chrono_literals;

class ReceptionLimitsTest : public DaemonTest {
 protected:
  void SetUp() override {
    DaemonTest::SetUp();
    daemon->ReportClock = [this] { return now; };
    Load("*.* " + Path("all.log") + "\n");
  }
  // A message of its own text, so that none repeats the one before.
  void Receive(const std::string& text, const std::string& peer) {
    Deliver("<13>Jan  1 09:05:03 h app: " + text, peer);
    Settle();
  }
  std::vector<std::string> Lines() { return LoggedLines(ReadFile(Path("all.log")), kSystemLineEnd); }
  std::string Own(const std::string& text) {
    return "myhost hvsyslogd[" + std::to_string(CurrentProcessId()) + "]:" + text;
  }

  ActionHealth::Clock::time_point now{};
};

// Senders named by their address: the fake name service knows none of them.
TEST_F(ReceptionLimitsTest, drops_a_burst_beyond_the_limit_per_sender_and_reports_each_count_once_a_minute) {
  daemon->AcceptRemote = true;
  daemon->Settings.rate_limit = {3, 5s};
  for (const char* text : {"a1", "a2", "a3", "a4", "a5"}) Receive(text, "10.0.0.1");
  for (const char* text : {"b1", "b2", "b3"}) Receive(text, "10.0.0.2");  // under the limit: all kept
  now += 5s;  // a new window for 10.0.0.1; its drop is not due for a report yet
  for (const char* text : {"a6", "a7", "a8", "a9"}) Receive(text, "10.0.0.1");
  now += 55s;  // a minute after the first report: the next message brings the count
  Receive("a10", "10.0.0.1");
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "10.0.0.1 app: a1", "10.0.0.1 app: a2", "10.0.0.1 app: a3",
                         Own("1 message from 10.0.0.1 dropped by the rate limit (3 in 5 s)"), "10.0.0.2 app: b1",
                         "10.0.0.2 app: b2", "10.0.0.2 app: b3", "10.0.0.1 app: a6", "10.0.0.1 app: a7",
                         "10.0.0.1 app: a8", "10.0.0.1 app: a10",
                         Own("2 messages from 10.0.0.1 dropped by the rate limit (3 in 5 s)")}));
}

// A sender that falls silent after its flood: the sweep tells its later
// count once the minute is over, without waiting for its next message.
TEST_F(ReceptionLimitsTest, tells_the_count_of_a_sender_that_falls_silent_within_a_minute) {
  daemon->AcceptRemote = true;
  daemon->Settings.rate_limit = {1, 3600s};
  for (const char* text : {"a1", "a2", "a3", "a4"}) Receive(text, "10.0.0.1");
  const std::string later = Own("2 messages from 10.0.0.1 dropped by the rate limit (1 in 3600 s)");
  now += 59s;
  RunLoopUntil(loop, [] { return false; }, 1500ms);
  EXPECT_EQ(Lines().size(), 2u) << "told before the minute is over";
  now += 1s;
  EXPECT_TRUE(RunLoopUntil(loop, [&] { return !Lines().empty() && Lines().back() == later; }, 5s));
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "10.0.0.1 app: a1", Own("1 message from 10.0.0.1 dropped by the rate limit (1 in 3600 s)"),
                         later}));
}

TEST_F(ReceptionLimitsTest, never_limits_the_local_socket_and_limits_nothing_when_off) {
  daemon->Settings.rate_limit = {1, 60s};
  Receive("l1", "local");
  Receive("l2", "local");
  daemon->Settings.rate_limit = {};
  Receive("o1", "127.0.0.1");
  Receive("o2", "127.0.0.1");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"myhost app: l1", "myhost app: l2", "localhost app: o1",
                                               "localhost app: o2"}));
}

// Refused messages are counted whatever they hold, repeats included.
TEST_F(ReceptionLimitsTest, reports_remote_messages_refused_without_r_with_their_count_and_the_last_sender) {
  Receive("r1", "10.9.9.9");
  Receive("r2", "10.9.9.8");
  Receive("r2", "10.9.9.8");
  Receive("kept", "127.0.0.1");
  now += 60s;
  Receive("r3", "10.9.9.7");
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{
                Own("1 message from other hosts dropped: remote reception is off (-r); the last from 10.9.9.9"),
                "localhost app: kept",
                Own("3 messages from other hosts dropped: remote reception is off (-r); the last from 10.9.9.7")}));
}

// --allow decides alone: -r adds nothing to it, and loopback is heard only
// when a network holds it. Without --allow, -r decides as before.
TEST_F(ReceptionLimitsTest, hears_with_allow_only_its_networks_whether_or_not_r_is_given) {
  struct Case {
    bool r;
    const char* allow;  // nullptr: no --allow
    const char* peer;
    bool heard;
  } cases[] = {
      {false, nullptr, "127.0.0.1", true}, {false, nullptr, "10.1.1.1", false},
      {true, nullptr, "10.1.1.1", true},   {false, "10.0.0.0/8", "10.1.1.1", true},
      {true, "10.0.0.0/8", "10.1.1.1", true},  {true, "10.0.0.0/8", "11.1.1.1", false},
      {false, "10.0.0.0/8", "127.0.0.1", false}, {false, "10.0.0.0/8", "::1", false},
      {false, "127.0.0.0/8", "127.0.0.2", true}, {false, "::1", "::1", true},
  };
  for (const Case& c : cases) {
    daemon->AcceptRemote = c.r;
    daemon->Settings.allowed_senders = {};
    if (c.allow) daemon->Settings.allowed_senders.Add(c.allow);
    EXPECT_EQ(daemon->HearsPeer(c.peer), c.heard)
        << "-r " << c.r << ", --allow " << (c.allow ? c.allow : "none") << ", " << c.peer;
  }
}

// The listeners drop the senders --allow does not take; every sender that
// reaches the routing is then heard, without -r.
TEST_F(ReceptionLimitsTest, routes_an_allowed_remote_sender_without_r_and_reports_refusals_once_a_minute) {
  daemon->Settings.allowed_senders.Add("10.0.0.0/8");
  Receive("allowed", "10.9.9.9");
  daemon->RefuseNotAllowed("11.1.1.1", false);
  daemon->RefuseNotAllowed("11.1.1.2", false);
  daemon->RefuseNotAllowed("2001:db8::7", true);
  now += 60s;
  daemon->RefuseNotAllowed("11.1.1.3", true);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "10.9.9.9 app: allowed",
                         Own("1 message from senders not allowed (--allow) dropped; the last from 11.1.1.1"),
                         Own("1 message and 2 connections from senders not allowed (--allow) dropped; the last "
                             "from 11.1.1.3")}));
}

TEST(SenderRateLimit, keeps_a_bounded_table_and_forgets_the_sender_heard_least_recently) {
  std::vector<std::string> reports;
  const SenderRateLimit::Report report = [&](std::string_view text) { reports.emplace_back(text); };
  const SenderRateLimit::Clock::time_point t{};
  SenderRateLimit limit({1, 60s}, 3);
  EXPECT_TRUE(limit.Admit("s0", t, report));
  EXPECT_FALSE(limit.Admit("s0", t, report));  // reported at once
  EXPECT_FALSE(limit.Admit("s0", t, report));  // counted
  EXPECT_TRUE(limit.Admit("s1", t, report));
  EXPECT_TRUE(limit.Admit("s2", t, report));
  EXPECT_TRUE(limit.Admit("s3", t, report));  // s0 goes, and tells its count
  EXPECT_EQ(limit.Size(), 3u);
  EXPECT_EQ(reports, (std::vector<std::string>{"1 message from s0 dropped by the rate limit (1 in 60 s)",
                                               "1 message from s0 dropped by the rate limit (1 in 60 s)"}));
  EXPECT_FALSE(limit.Admit("s1", t, report));  // still known: its window is full
  EXPECT_TRUE(limit.Admit("s0", t, report));   // forgotten: a new window (s2 goes)
  EXPECT_TRUE(limit.Admit("s2", t, report));

  SenderRateLimit wide({1, 60s});
  for (int i = 0; i < 10000; ++i) wide.Admit("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), t, report);
  EXPECT_EQ(wide.Size(), SenderRateLimit::kDefaultCapacity);
}

TEST(SenderRateLimit, reads_burst_slash_seconds_and_refuses_anything_else) {
  const auto setting = ParseRateLimit("200/5");
  ASSERT_TRUE(setting);
  EXPECT_EQ(setting->burst, 200u);
  EXPECT_EQ(setting->window, 5s);
  EXPECT_TRUE(ParseRateLimit("10000000/86400"));
  for (const char* bad : {"", "200", "/5", "200/", "0/5", "5/0", "-1/5", "2 00/5", "200/5s", "a/5", "5/86401",
                          "10000001/1", "99999999999/5", "200/5/1"})
    EXPECT_FALSE(ParseRateLimit(bad)) << bad;
}

}  // namespace
}  // namespace hv::test
