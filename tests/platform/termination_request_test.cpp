// Requests to end from other threads (the Windows service manager's stop,
// the console's control events) reach the living ControlEvents object on its
// loop, never a destroyed one.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/event_loop.h"
#include "platform/signals.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

TEST(RequestTermination, reaches_the_living_control_events_on_its_loop_thread_only) {
  EventLoop loop;
  EXPECT_FALSE(RequestTermination(15));  // nobody to take it

  std::vector<int> got;
  std::thread::id handler_thread;
  auto events = std::make_unique<ControlEvents>(loop);
  events->OnTerminate = [&](int number) {
    got.push_back(number);
    handler_thread = std::this_thread::get_id();
    loop.Stop();
  };
  bool delivered = false;
  std::thread other([&] { delivered = RequestTermination(15); });
  other.join();
  EXPECT_TRUE(delivered);
  EXPECT_TRUE(got.empty());  // not on the requesting thread
  loop.RunFor(10s);
  EXPECT_EQ(got, std::vector<int>{15});
  EXPECT_EQ(handler_thread, std::this_thread::get_id());

  // A request still on its way when the object goes is dropped.
  EXPECT_TRUE(RequestTermination(2));
  events.reset();
  loop.Poll();
  EXPECT_EQ(got, std::vector<int>{15});
  EXPECT_FALSE(RequestTermination(2));
}

}  // namespace
}  // namespace hv
