// The worker threads behind BackgroundJobs. Workers are detached and share
// their state with the owner: once the owner is gone they deliver nothing,
// and the loop is never touched after the owner's destructor returned.
#include "daemon/background_jobs.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace hv {

struct BackgroundJobs::State {
  EventLoop* loop;
  std::size_t max_threads;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  std::size_t running = 0;
  bool stopped = false;
};

BackgroundJobs::BackgroundJobs(EventLoop& loop, std::size_t max_threads) : state_(std::make_shared<State>()) {
  state_->loop = &loop;
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
}

BackgroundJobs::~BackgroundJobs() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->stopped = true;
  state_->queue.clear();
  state_->wake.notify_all();
}

void BackgroundJobs::Submit(Job job) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->queue.push_back(std::move(job));
  if (state_->idle < state_->queue.size() && state_->threads < state_->max_threads) {
    ++state_->threads;
    std::thread([state = state_] { Work(state); }).detach();
  } else {
    state_->wake.notify_one();
  }
}

std::size_t BackgroundJobs::Pending() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->queue.size() + state_->running;
}

void BackgroundJobs::Work(const std::shared_ptr<State>& state) {
  std::unique_lock<std::mutex> lock(state->mutex);
  for (;;) {
    ++state->idle;
    state->wake.wait(lock, [&] { return state->stopped || !state->queue.empty(); });
    --state->idle;
    if (state->stopped) break;
    Job job = std::move(state->queue.front());
    state->queue.pop_front();
    ++state->running;
    lock.unlock();
    std::function<void()> done;
    try {
      done = job();
    } catch (...) {
      done = nullptr;
    }
    job = nullptr;
    lock.lock();
    // Posted under the lock: the owner's destructor takes it too, so nothing
    // reaches the loop once the owner is gone. The running count drops only
    // when the result runs, so Pending never reads 0 while one is on its way.
    if (!state->stopped && done) {
      state->loop->Post([state, done = std::move(done)] {
        {
          std::lock_guard<std::mutex> guard(state->mutex);
          --state->running;
          if (state->stopped) return;
        }
        done();
      });
    } else {
      --state->running;
    }
  }
  --state->threads;
}

}  // namespace hv
