// A few threads of the daemon's own that take items from one queue and hand
// each to one handler, for work that may block for seconds (name look-ups).
// What a handler's result means, and how it reaches the event loop, is its
// owner's business (BackgroundJobs, NameLookups).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace hv {

// A template over the item so that a queued item costs no allocation beyond
// its own (a look-up queues only its address).
template <typename Item>
class WorkerPool {
 public:
  // Runs on a worker thread, one item at a time per thread; must not raise.
  using Handler = std::function<void(Item& item)>;

  // Threads start as items arrive, never more than max_threads at once.
  WorkerPool(std::size_t max_threads, Handler handler);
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

 private:
  // Shared with the detached threads, which may outlive the pool.
  struct State {
    Handler handler;
    std::size_t max_threads = 1;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Item> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool stopped = false;
  };
  static void Work(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

template <typename Item>
WorkerPool<Item>::WorkerPool(std::size_t max_threads, Handler handler) : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
}

template <typename Item>
void WorkerPool<Item>::Submit(Item item) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->stopped) return;
  state_->queue.push_back(std::move(item));
  if (state_->idle < state_->queue.size() && state_->threads < state_->max_threads) {
    ++state_->threads;
    std::thread([state = state_] { Work(state); }).detach();
  } else if (state_->idle > 0) {
    state_->wake.notify_one();
  }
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
void WorkerPool<Item>::Work(const std::shared_ptr<State>& state) {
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
      lock.unlock();
      state->handler(item);
    }
    lock.lock();
  }
  --state->threads;
}

}  // namespace hv
