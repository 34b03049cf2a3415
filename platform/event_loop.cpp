// The main-thread event loop over one Asio io_context, and the timer on it.
#include "platform/event_loop.h"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "platform/asio_access.h"

namespace hv {

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {}
EventLoop::~EventLoop() = default;

void EventLoop::Run() {
  auto& io = impl_->io;
  if (io.stopped()) io.restart();
  auto work = asio::make_work_guard(io);  // keeps run() going while nothing is pending
  io.run();
}

void EventLoop::Stop() { impl_->io.stop(); }

void EventLoop::RunFor(std::chrono::milliseconds duration) {
  auto& io = impl_->io;
  if (io.stopped()) io.restart();
  auto work = asio::make_work_guard(io);
  io.run_for(duration);
}

std::size_t EventLoop::Poll() {
  auto& io = impl_->io;
  if (io.stopped()) io.restart();
  return io.poll();
}

void EventLoop::Post(std::function<void()> handler) { asio::post(impl_->io, std::move(handler)); }

EventLoop& MainLoop() {
  // Deliberately never freed: servers and timers that live as long as the
  // process must not see their loop destroyed before them at exit.
  static EventLoop* loop = new EventLoop;
  return *loop;
}

// Shared with the pending wait, which holds it weakly: a tick that completes
// after the timer was destroyed finds nothing and does nothing.
struct TimerState {
  TimerState(asio::io_context& io, TTimer& o) : timer(io), owner(&o) {}
  asio::steady_timer timer;
  TTimer* owner;
  bool enabled = false;
  std::uint32_t interval = 1000;
  // Changes with every setting change; a wait armed before it is stale.
  std::uint64_t generation = 0;
};

namespace {

void ArmTimer(const std::shared_ptr<TimerState>& state, bool restart);

void OnTimerWait(const std::weak_ptr<TimerState>& weak, std::uint64_t generation, const std::error_code& ec) {
  auto state = weak.lock();
  if (!state || ec || generation != state->generation) return;
  // Re-armed before the handler runs, so a handler that raises does not end
  // the ticks and one that changes the settings replaces this wait.
  ArmTimer(state, false);
  TTimer* owner = state->owner;
  if (owner->OnTimer) owner->OnTimer();
}

void ArmTimer(const std::shared_ptr<TimerState>& state, bool restart) {
  const auto interval = std::chrono::milliseconds(state->interval);
  if (restart) {
    state->timer.expires_after(interval);
  } else {
    // Keeps the period steady; after a long stall it counts from now
    // instead of firing a burst of late ticks.
    auto next = state->timer.expiry() + interval;
    const auto now = asio::steady_timer::clock_type::now();
    state->timer.expires_at(next > now ? next : now + interval);
  }
  state->timer.async_wait([weak = std::weak_ptr<TimerState>(state), generation = state->generation](
                              const std::error_code& ec) { OnTimerWait(weak, generation, ec); });
}

void Restart(const std::shared_ptr<TimerState>& state) {
  ++state->generation;
  state->timer.cancel();
  if (state->enabled && state->interval != 0) ArmTimer(state, true);
}

}  // namespace

TTimer::TTimer(EventLoop& loop) : state_(std::make_shared<TimerState>(IoContextOf(loop), *this)) {}

TTimer::~TTimer() {
  ++state_->generation;
  state_->timer.cancel();
}

bool TTimer::Enabled() const { return state_->enabled; }

void TTimer::SetEnabled(bool value) {
  if (value == state_->enabled) return;
  state_->enabled = value;
  Restart(state_);
}

std::uint32_t TTimer::Interval() const { return state_->interval; }

void TTimer::SetInterval(std::uint32_t milliseconds) {
  state_->interval = milliseconds;
  if (state_->enabled) Restart(state_);
}

}  // namespace hv
