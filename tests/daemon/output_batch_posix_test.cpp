// Lines held per output for a batch of received messages: written whole and
// in order at the end of the batch, a failed write handled as a failed
// single write, and nothing left held past a timer, a reopen or the end.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "daemon/lifecycle.h"
#include "daemon_fixture.h"
#include "platform/process.h"
#include "support/log_lines.h"
#include "support/udp_peer.h"

namespace hv::test {
namespace {

using namespace std::chrono_literals;

// A file size limit makes the kernel cut a write short at the limit and
// refuse the next one, as a full disk does.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { Lift(); }
  void Lift() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

class OutputBatchTest : public DaemonTest {
 protected:
  // Hands a datagram to the daemon as the receiver would, without waiting
  // for the sender's name.
  void Receive(const std::string& text, const std::string& peer = "127.0.0.1") {
    Deliver("<13>Jan  1 09:05:03 h " + text, peer);
  }
  // The texts as one receive batch.
  void Batch(const std::vector<std::string>& texts) {
    daemon->BeginOutputBatch();
    for (const std::string& text : texts) Receive(text);
    daemon->FlushOutputs();
  }
  // The first message names the loopback sender, so that later ones are
  // routed as they arrive.
  void Warm() {
    Receive("app: m0");
    Settle();
  }
  std::vector<std::string> Lines(const std::string& name) { return LoggedLines(ReadFile(Path(name)), kSystemLineEnd); }
  std::string Own() { return "myhost hvsyslogd[" + std::to_string(CurrentProcessId()) + "]:"; }
};

TEST_F(OutputBatchTest, a_failed_held_write_loses_its_last_lines_reports_like_a_single_write_and_glues_none) {
  ActionHealth::Clock::time_point now{};
  daemon->ReportClock = [&] { return now; };
  // The limited file is large, the healthy one small: only the first meets
  // a file size limit set just above it. The limited rule is walked first.
  const std::string limited = Path("limited.log");
  std::ofstream(limited).close();
  std::filesystem::resize_file(limited, 1 << 20);
  Load("*.* " + limited + "\n*.* " + Path("after.log") + "\n");
  Warm();
  const std::uintmax_t base = std::filesystem::file_size(limited);
  {
    // Each line is 34 bytes: "m1" fits, "m2" is cut inside, "m3" is refused.
    FileSizeLimit limit(base + 40);
    Batch({"app: m1", "app: m2", "app: m3"});
    now += 10s;
    Batch({"app: m4"});  // still failing: counted, not reported again
    limit.Lift();
    now += 10s;
    Batch({"app: m5"});
  }
  const std::string failed = Own() + "action \"" + limited + "\" failed: Cannot write file \"" + limited + "\"";
  std::vector<std::string> after = Lines("after.log");
  ASSERT_EQ(after.size(), 8u);
  EXPECT_EQ(
      std::vector<std::string>(after.begin(), after.begin() + 4),
      (std::vector<std::string>{"localhost app: m0", "localhost app: m1", "localhost app: m2", "localhost app: m3"}));
  EXPECT_EQ(after[4].substr(0, failed.size()), failed) << after[4];
  EXPECT_EQ(after[5], "localhost app: m4");
  EXPECT_EQ(after[6], "localhost app: m5");
  const std::string recovered =
      Own() + "action \"" + limited + "\" works again (1 more since the last report); 3 messages lost";
  EXPECT_EQ(after[7], recovered);

  // The limited file: m1 whole, the cut start of m2 ended on its own line,
  // then the lines after the recovery.
  const std::string tail = ReadFile(limited).substr(base);
  const std::size_t cut_end = tail.find('\n', tail.find('\n') + 1);
  ASSERT_NE(cut_end, std::string::npos) << tail;
  EXPECT_EQ(tail.find("app: m2"), std::string::npos) << tail;
  EXPECT_EQ(cut_end, 34u + 6u) << tail;
  EXPECT_EQ(LoggedLines(tail.substr(0, 34), kSystemLineEnd), (std::vector<std::string>{"localhost app: m1"}));
  EXPECT_EQ(LoggedLines(tail.substr(cut_end + 1), kSystemLineEnd),
            (std::vector<std::string>{"localhost app: m5", recovered}));
}

TEST_F(OutputBatchTest, two_rules_on_one_file_keep_their_order_and_names_answered_later_are_written_at_once) {
  Load("*.* " + Path("a.log") + "\n*.* " + Path("a.log") + "\n*.* " + Path("b.log") + "\n");
  Warm();
  daemon->AcceptRemote = true;
  names.held = {"192.0.2.77"};
  daemon->BeginOutputBatch();
  Receive("app: m1");
  Receive("app: m2");
  daemon->LogInternal("own");
  Receive("app: waits", "192.0.2.77");
  daemon->FlushOutputs();
  const std::vector<std::string> a = {"localhost app: m0", "localhost app: m0", "localhost app: m1",
                                      "localhost app: m1", "localhost app: m2", "localhost app: m2",
                                      Own() + "own",       Own() + "own"};
  EXPECT_EQ(Lines("a.log"), a);
  EXPECT_EQ(Lines("b.log"),
            (std::vector<std::string>{"localhost app: m0", "localhost app: m1", "localhost app: m2", Own() + "own"}));
  // The answer comes outside any receive batch: its message is written
  // without a further flush or message.
  names.Release();
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return Lines("b.log").size() == 5; }));
  EXPECT_EQ(Lines("b.log").back(), "192.0.2.77 app: waits");
  EXPECT_EQ(Lines("a.log").size(), a.size() + 2);
}

// Held lines are formatted straight into the file's buffer, after the lines
// held before them: each is trimmed and escaped alone, as a single write's.
TEST_F(OutputBatchTest, each_held_line_is_trimmed_and_escaped_on_its_own) {
  Load("*.* " + Path("a.log") + "\n");
  Warm();
  Batch(
      {"app: a\x01"
       "b  ",
       "app:\tc\x1b[31m \r", "app: d"});
  EXPECT_EQ(Lines("a.log"), (std::vector<std::string>{"localhost app: m0", "localhost app: a#001b",
                                                      "localhost app:\tc#033[31m", "localhost app: d"}));
}

TEST_F(OutputBatchTest, nothing_stays_held_past_a_timer_a_reopen_or_the_orderly_end) {
  struct Case {
    const char* name;
    std::function<void(DaemonLifecycle&)> act;
    std::vector<std::string> expected;  // a.log afterwards, without m0
    std::vector<std::string> rotated;   // a.log.1, when the case renames a.log
  };
  const std::string own = Own();
  const std::vector<Case> cases = {
      {"mark", [this](DaemonLifecycle&) { daemon->TimerTimer(); }, {"localhost app: m1", own + "-- MARK --"}, {}},
      {"repeat count",
       [this](DaemonLifecycle&) {
         Receive("app: m1");
         daemon->RepeatTimer.OnTimer();
       },
       {"localhost app: m1", "localhost app: last message repeated 1 times"},
       {}},
      {"reopen",
       [this](DaemonLifecycle& life) {
         std::filesystem::rename(Path("a.log"), Path("a.log.1"));
         life.ReopenLogFiles();
       },
       {own + "log files reopened"},
       {"localhost app: m0", "localhost app: m1"}},
      {"orderly end",
       [](DaemonLifecycle& life) { life.EndInOrder(15); },
       {"localhost app: m1", own + "exiting on signal 15"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Path("a.log"));
    std::filesystem::remove(Path("a.log.1"));
    daemon = std::make_unique<THVSyslogDaemon>(loop, names.Services());
    Load("*.* " + Path("a.log") + "\n");
    DaemonLifecycle life(*daemon, loop);
    Warm();
    daemon->BeginOutputBatch();
    Receive("app: m1");
    c.act(life);
    // What the action wrote is in the file now, with no flush after it.
    std::vector<std::string> expected = c.expected;
    if (c.rotated.empty()) expected.insert(expected.begin(), "localhost app: m0");
    EXPECT_EQ(Lines("a.log"), expected);
    if (!c.rotated.empty()) {
      EXPECT_EQ(Lines("a.log.1"), c.rotated);
    }
  }
}

// The "host app: text" lines that standard output got.
std::vector<std::string> StdOutLines(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t at = out.find(" localhost app: "); at != std::string::npos;
       at = out.find(" localhost app: ", at + 1))
    lines.push_back(out.substr(at + 1, out.find('\n', at) - at - 1));
  return lines;
}

TEST_F(OutputBatchTest, a_burst_received_over_udp_keeps_its_order_in_every_output_and_a_lone_datagram_is_written) {
  Load("*.* " + Path("a.log") + "\n*.* " + Path("b.log") + "\n*.* STDOUT\n");
  testing::internal::CaptureStdout();
  Warm();
  daemon->syslogd.Bindings().emplace_back("127.0.0.1", 0);
  daemon->syslogd.SetActive(true);
  const std::uint16_t port = daemon->syslogd.Bindings()[0].Port();
  UdpPeer sender;
  std::vector<std::string> expected = {"localhost app: m0"};
  // Each hundred is queued before the loop runs, so the daemon reads it in
  // batches; a hundred fits into the smallest receive buffer.
  for (int i = 1; i <= 500; ++i) {
    sender.SendTo("<13>Jan  1 09:05:03 h app: burst " + std::to_string(i), port);
    expected.push_back("localhost app: burst " + std::to_string(i));
    if (i % 100 == 0) {
      ASSERT_TRUE(RunLoopUntil(
          loop, [&] { return Lines("b.log").size() >= expected.size(); }, 30s));
    }
  }
  EXPECT_EQ(Lines("a.log"), expected);
  EXPECT_EQ(Lines("b.log"), expected);
  sender.SendTo("<13>Jan  1 09:05:03 h app: alone", port);
  expected.push_back("localhost app: alone");
  ASSERT_TRUE(RunLoopUntil(
      loop, [&] { return Lines("b.log").size() >= expected.size(); }, 30s));
  EXPECT_EQ(Lines("a.log"), expected);
  EXPECT_EQ(Lines("b.log"), expected);
  EXPECT_EQ(StdOutLines(testing::internal::GetCapturedStdout()), expected);
}

}  // namespace
}  // namespace hv::test
