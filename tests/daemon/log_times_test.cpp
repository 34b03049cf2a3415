// The time text of logged lines: the second of the clock when the line is
// written, read anew for every second, held for the lines of one receive
// batch and for nothing after it (the timers' lines carry their own time).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "daemon/lifecycle.h"
#include "daemon_fixture.h"
#include "platform/process.h"
#include "support/fixed_clock.h"

namespace hv::test {
namespace {

class LogTimesTest : public DaemonTest {
 protected:
  void Receive(const std::string& text) { Deliver("<13>Jan  1 09:05:03 h app: " + text); }

  // The lines of a log file, time text included.
  std::vector<std::string> Lines(const std::string& name) {
    const std::string content = ReadFile(Path(name));
    const std::string line_end = kSystemLineEnd;
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = content.find(line_end, start)) != std::string::npos;
         start = end + line_end.size())
      lines.push_back(content.substr(start, end - start));
    return lines;
  }

  std::string Own() { return "myhost hvsyslogd[" + std::to_string(CurrentProcessId()) + "]:"; }
};

DateTime At(int second, int msec = 0) { return {2025, 3, 7, 10, 20, second, msec}; }

TEST_F(LogTimesTest, lines_of_one_minute_carry_the_second_each_was_written_in) {
  FixedClock clock(At(0));
  Load("*.* " + Path("all.log") + "\n");
  const struct {
    DateTime now;
    const char* text;
    const char* logged;
  } rows[] = {
      {At(0), "first", "Mar 07 10:20:00 localhost app: first"},
      {At(0, 999), "same second", "Mar 07 10:20:00 localhost app: same second"},
      {At(1), "next second", "Mar 07 10:20:01 localhost app: next second"},
      {At(4), "three later", "Mar 07 10:20:04 localhost app: three later"},
      {At(59, 999), "last of the minute", "Mar 07 10:20:59 localhost app: last of the minute"},
  };
  std::vector<std::string> expected;
  for (const auto& row : rows) {
    clock.Set(row.now);
    Receive(row.text);
    Settle();
    expected.push_back(row.logged);
  }
  EXPECT_EQ(Lines("all.log"), expected);
}

// A receive batch shows the time it began with for all its lines; a timer
// that fires after it shows its own time, however long the loop waited.
TEST_F(LogTimesTest, a_batch_holds_its_time_and_a_timer_after_it_writes_the_time_it_fires) {
  struct Case {
    const char* name;
    std::function<void(DaemonLifecycle&)> fire;
    std::string line;  // without its time text
  };
  const std::string own = Own();
  const std::vector<Case> cases = {
      {"mark", [this](DaemonLifecycle&) { daemon->TimerTimer(); }, own + "-- MARK --"},
      {"repeat-count", [this](DaemonLifecycle&) { daemon->RepeatTimer.OnTimer(); },
       "localhost app: last message repeated 1 times"},
      {"orderly-end", [](DaemonLifecycle& life) { life.EndInOrder(15); }, own + "exiting on signal 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedClock clock(At(0));
    daemon = std::make_unique<THVSyslogDaemon>(loop, names.Services());
    Load("*.* " + Path(std::string(c.name) + ".log") + "\n");
    DaemonLifecycle life(*daemon, loop);
    Receive("m0");  // names the loopback sender
    Settle();
    clock.Set(At(10));
    daemon->BeginOutputBatch();
    Receive("m1");
    clock.Set(At(12));
    Receive("m2");
    Receive("m2");  // a repeat, counted
    daemon->FlushOutputs();
    clock.Set(At(43));
    c.fire(life);
    const std::vector<std::string> lines = Lines(std::string(c.name) + ".log");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Mar 07 10:20:00 localhost app: m0");
    EXPECT_EQ(lines[1], "Mar 07 10:20:10 localhost app: m1");
    EXPECT_EQ(lines[2], "Mar 07 10:20:10 localhost app: m2");
    EXPECT_EQ(lines.back(), "Mar 07 10:20:43 " + c.line);
  }
}

}  // namespace
}  // namespace hv::test
