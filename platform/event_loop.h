// The main-thread event loop of a program and the timer that ticks on it.
// Datagrams and timer ticks are handlers on one loop, so they run one at a
// time on the thread that runs the loop and need no locking.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace hv {

class EventLoop {
 public:
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Runs handlers until Stop is called; an exception that escapes a handler
  // ends Run and reaches the caller, and a later Run goes on where it stopped.
  void Run();
  // Ends the Run or RunFor in progress once the running handler returns.
  void Stop();
  // Runs handlers until Stop is called or the time is up.
  void RunFor(std::chrono::milliseconds duration);
  // Runs the handlers that are ready now, without waiting; their number.
  std::size_t Poll();
  // Runs the handler on the loop's thread soon. The one call that other
  // threads may make; the loop must outlive the call.
  void Post(std::function<void()> handler);

  // For the platform layer only (platform/asio_access.h).
  struct Impl;
  Impl& Internals() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The loop of the program's main thread. It is never destroyed, so objects
// that live until the process ends may use it in their destructors.
EventLoop& MainLoop();

// A periodic timer on a loop (the daemon's mark timer). Ticks run on the
// loop's thread; an interval of 0 never fires. Starts disabled, 1000 ms.
// A timer must not outlive its loop.
class TTimer {
 public:
  explicit TTimer(EventLoop& loop = MainLoop());
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  bool Enabled() const;
  // Enabling, or setting the interval while enabled, restarts the countdown.
  void SetEnabled(bool value);
  std::uint32_t Interval() const;
  void SetInterval(std::uint32_t milliseconds);

  std::function<void()> OnTimer;

 private:
  std::shared_ptr<struct TimerState> state_;
};

}  // namespace hv
