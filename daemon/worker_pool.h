// A few threads of the daemon's own that take items from one queue and hand
// each to one handler, for work that may block for seconds (name look-ups).
// What a handler's result means, and how it reaches the event loop, is its
// owner's business (BackgroundJobs, NameLookups).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace hv {

// A template over the item so that a queued item costs no allocation beyond
// its own (a look-up queues only its address).
template <typename Item>
class WorkerPool {
 public:
  // Runs on a worker thread, one item at a time per thread; must not raise.
  using Handler = std::function<void(Item& item)>;

  using Clock = std::chrono::steady_clock;
  // Threads start as items arrive, never more than max_threads at once.
  // With a non-zero grow_after a second and later thread starts only while
  // an item has been running that long: items that finish quickly are
  // bound by the CPU, and more threads would only take it from the rest of
  // the process, while items that block (a slow name server) still run
  // side by side.
  WorkerPool(std::size_t max_threads, Handler handler, Clock::duration grow_after = Clock::duration::zero());
  ~WorkerPool() { Stop(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(Item item);
  // Queued items are dropped and no item starts afterwards. A handler still
  // running (a name server that never answers) is not waited for: its thread
  // is detached, finishes the item on its own and then ends.
  void Stop();
  // Items waiting for a thread.
  std::size_t Queued() const;
  // Starts a thread for the waiting items when the rule above allows it now;
  // for an owner whose items wait behind one that blocks while nothing new
  // is submitted.
  void Nudge();

 private:
  // Shared with the detached threads, which may outlive the pool.
  struct State {
    Handler handler;
    std::size_t max_threads = 1;
    Clock::duration grow_after{};
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Item> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    // When each thread (by its number) took its item; kIdle while it has
    // none, kFree for a number no thread has.
    std::vector<Clock::time_point> busy_since;
    bool stopped = false;
  };
  static constexpr Clock::time_point kIdle = Clock::time_point::max();
  static constexpr Clock::time_point kFree = Clock::time_point::min();
  // Under the lock: starts a thread when items wait that no idle thread takes.
  static void StartThreadIfNeeded(const std::shared_ptr<State>& state);
  // Under the lock: a thread other than `number` has run its item for
  // grow_after or longer.
  static bool OtherHeldUp(const State& state, std::size_t number);
  static void Work(const std::shared_ptr<State>& state, std::size_t number);
  std::shared_ptr<State> state_;
};

template <typename Item>
WorkerPool<Item>::WorkerPool(std::size_t max_threads, Handler handler, Clock::duration grow_after)
    : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
  state_->grow_after = grow_after;
}

template <typename Item>
void WorkerPool<Item>::Submit(Item item) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->stopped) return;
  state_->queue.push_back(std::move(item));
  StartThreadIfNeeded(state_);
}

template <typename Item>
void WorkerPool<Item>::Nudge() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->stopped && !state_->queue.empty()) StartThreadIfNeeded(state_);
}

template <typename Item>
void WorkerPool<Item>::StartThreadIfNeeded(const std::shared_ptr<State>& state) {
  if (state->idle >= state->queue.size() || state->threads >= state->max_threads) {
    if (state->idle > 0) state->wake.notify_one();
    return;
  }
  if (state->threads > 0 && state->grow_after != Clock::duration::zero()) {
    // Another thread only while one of them is held up by its item.
    if (!OtherHeldUp(*state, state->busy_since.size())) {
      if (state->idle > 0) state->wake.notify_one();
      return;
    }
  }
  // The thread takes the first free number.
  std::size_t number = 0;
  while (number < state->busy_since.size() && state->busy_since[number] != kFree) ++number;
  if (number == state->busy_since.size()) state->busy_since.push_back(kFree);
  state->busy_since[number] = kIdle;
  ++state->threads;
  std::thread([state, number] { Work(state, number); }).detach();
}

template <typename Item>
void WorkerPool<Item>::Stop() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->stopped = true;
  state_->queue.clear();
  state_->wake.notify_all();
}

template <typename Item>
std::size_t WorkerPool<Item>::Queued() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->queue.size();
}

template <typename Item>
bool WorkerPool<Item>::OtherHeldUp(const State& state, std::size_t number) {
  const Clock::time_point started_before = Clock::now() - state.grow_after;
  for (std::size_t i = 0; i < state.busy_since.size(); ++i) {
    const Clock::time_point since = state.busy_since[i];
    if (i != number && since != kFree && since != kIdle && since <= started_before) return true;
  }
  return false;
}

template <typename Item>
void WorkerPool<Item>::Work(const std::shared_ptr<State>& state, std::size_t number) {
  std::unique_lock<std::mutex> lock(state->mutex);
  for (;;) {
    ++state->idle;
    state->wake.wait(lock, [&] { return state->stopped || !state->queue.empty(); });
    --state->idle;
    if (state->stopped) break;
    {
      // Taken out and destroyed outside the lock: an item's captures may be
      // costly to free.
      Item item = std::move(state->queue.front());
      state->queue.pop_front();
      state->busy_since[number] = Clock::now();
      lock.unlock();
      state->handler(item);
    }
    lock.lock();
    state->busy_since[number] = kIdle;
    // A thread started for items that blocked ends once none blocks: the
    // others take the queue.
    if (state->grow_after != Clock::duration::zero() && state->threads > 1 && !OtherHeldUp(*state, number)) {
      if (!state->queue.empty() && state->idle > 0) state->wake.notify_one();
      break;
    }
  }
  state->busy_since[number] = kFree;
  --state->threads;
}

}  // namespace hv
