// The event loop and its timer: ticks on the loop's thread, re-arming,
// stopping, restarting on a new interval, and errors that escape a handler.
#include "platform/event_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "support/run_loop.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using test::RunLoopUntil;

// The handler switches its own timer off in the middle of its third tick, so this covers disabling
// from inside OnTimer: the loop must not arm a further wait once that call returns.
TEST(EventLoopTimer, FiresRepeatedlyUntilDisabled) {
  EventLoop loop;
  TTimer timer(loop);
  int ticks = 0;
  timer.OnTimer = [&] {
    if (++ticks == 3) timer.SetEnabled(false);
  };
  timer.SetInterval(1);
  timer.SetEnabled(true);
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return ticks == 3; }));

  // A slower timer marks the point by which a fourth tick would have come.
  TTimer witness(loop);
  int witness_ticks = 0;
  witness.OnTimer = [&] { ++witness_ticks; };
  witness.SetInterval(50);
  witness.SetEnabled(true);
  // Two witness ticks at interval 50 span about 100 units, room for many more ticks at interval 1,
  // so a count still at 3 shows that the timer really stopped.
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return witness_ticks >= 2; }));
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(timer.Enabled());
}

// Interval 0 silences the timer without disabling it: Enabled() still reports true at the end. The
// witness keeps the loop turning for about 60 units, so the zero count isn't just a loop that
// never ran.
TEST(EventLoopTimer, WithIntervalZeroNeverFires) {
  EventLoop loop;
  TTimer timer(loop);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetInterval(0);
  timer.SetEnabled(true);
  TTimer witness(loop);
  int witness_ticks = 0;
  witness.OnTimer = [&] { ++witness_ticks; };
  witness.SetInterval(20);
  witness.SetEnabled(true);
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return witness_ticks >= 3; }));
  EXPECT_EQ(ticks, 0);
  EXPECT_TRUE(timer.Enabled());
}

TEST(EventLoopTimer, SettingTheIntervalWhileEnabledRestartsWithTheNewInterval) {
  EventLoop loop;
  TTimer timer(loop);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetInterval(3'600'000);
  timer.SetEnabled(true);
  // The wait armed with 3'600'000 is already pending here. A tick can arrive in reasonable time
  // only if this call drops that wait and arms a new one with interval 1.
  timer.SetInterval(1);
  EXPECT_TRUE(RunLoopUntil(loop, [&] { return ticks >= 1; }));
}

TEST(EventLoopTimer, StartsDisabledAndDoesNotTickBeforeEnabled) {
  EventLoop loop;
  TTimer timer(loop);
  EXPECT_FALSE(timer.Enabled());
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  // Setting an interval on a disabled timer must not arm it; the witness gives a wrongly started
  // timer about 40 units to show itself.
  timer.SetInterval(1);
  TTimer witness(loop);
  int witness_ticks = 0;
  witness.OnTimer = [&] { ++witness_ticks; };
  witness.SetInterval(20);
  witness.SetEnabled(true);
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return witness_ticks >= 2; }));
  EXPECT_EQ(ticks, 0);
}

TEST(EventLoopTimer, TicksRunOnTheThreadThatRunsTheLoop) {
  EventLoop loop;
  TTimer timer(loop);
  std::thread::id tick_thread;
  timer.OnTimer = [&] {
    tick_thread = std::this_thread::get_id();
    loop.Stop();
  };
  timer.SetInterval(1);
  timer.SetEnabled(true);
  std::thread::id loop_thread;
  std::thread runner([&] {
    loop_thread = std::this_thread::get_id();
    loop.Run();
  });
  // The join returns only after the tick's Stop() has ended Run(), and it orders the runner's
  // writes to both ids before the reads below.
  runner.join();
  EXPECT_EQ(tick_thread, loop_thread);
  EXPECT_NE(tick_thread, std::this_thread::get_id());
}

TEST(EventLoopTimer, AnErrorFromTheHandlerReachesRunAndTheTicksGoOn) {
  EventLoop loop;
  TTimer timer(loop);
  int ticks = 0;
  timer.OnTimer = [&] {
    // The count goes up before the throw, so the first tick leaves it at 1 and the second takes
    // the Stop() path. Reaching that second tick needs the timer to be armed again although its
    // handler threw.
    if (++ticks == 1) throw std::runtime_error("tick failed");
    loop.Stop();
  };
  timer.SetInterval(1);
  timer.SetEnabled(true);
  EXPECT_THROW(loop.Run(), std::runtime_error);
  loop.Run();  // returns once the second tick stops it
  EXPECT_EQ(ticks, 2);
}

TEST(EventLoopTimer, DestroyingATimerWithAPendingTickIsSafe) {
  EventLoop loop;
  // Held by pointer so that another timer's handler can destroy it while the loop is running.
  auto doomed = std::make_unique<TTimer>(loop);
  int doomed_ticks = 0;
  doomed->OnTimer = [&] { ++doomed_ticks; };
  doomed->SetInterval(1);
  doomed->SetEnabled(true);
  TTimer killer(loop);
  int killer_ticks = 0;
  killer.OnTimer = [&] {
    // The doomed timer's wait has most likely completed and is queued by now.
    if (++killer_ticks == 1) doomed.reset();
  };
  killer.SetInterval(5);
  killer.SetEnabled(true);
  // The first killer tick destroys the other timer; the two after it keep the loop running long
  // enough to deliver any completion still queued for the destroyed object.
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return killer_ticks >= 3; }));
  EXPECT_EQ(doomed, nullptr);
}

TEST(EventLoop, PollRunsReadyHandlersWithoutWaitingForLaterOnes) {
  EventLoop loop;
  EXPECT_EQ(loop.Poll(), 0u);
  TTimer timer(loop);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetInterval(3'600'000);
  timer.SetEnabled(true);
  // A wait is pending now, yet Poll must return at once with a count of 0 instead of blocking
  // until it is due.
  EXPECT_EQ(loop.Poll(), 0u);
  EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace hv
