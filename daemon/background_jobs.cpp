// BackgroundJobs over a WorkerPool. The pool's threads are detached and share
// this state with the owner: once the owner is gone they deliver nothing, and
// the loop is never touched after the owner's destructor returned.
#include "daemon/background_jobs.h"

#include <mutex>

namespace hv {

struct BackgroundJobs::State {
  EventLoop* loop = nullptr;
  std::mutex mutex;
  std::size_t pending = 0;  // submitted, until the result ran or turned out empty
  bool stopped = false;
};

BackgroundJobs::BackgroundJobs(EventLoop& loop, std::size_t max_threads)
    : state_(std::make_shared<State>()), pool_(max_threads, [state = state_](Job& job) { Run(state, job); }) {
  state_->loop = &loop;
}

BackgroundJobs::~BackgroundJobs() {
  // The pool first: no job starts once it stopped, and one that is running
  // finds `stopped` set when it ends.
  pool_.Stop();
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->stopped = true;
}

void BackgroundJobs::Submit(Job job) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->pending;
  }
  pool_.Submit(std::move(job));
}

std::size_t BackgroundJobs::Pending() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->pending;
}

void BackgroundJobs::Run(const std::shared_ptr<State>& state, Job& job) {
  std::function<void()> done;
  try {
    done = job();
  } catch (...) {
    done = nullptr;
  }
  job = nullptr;
  std::lock_guard<std::mutex> lock(state->mutex);
  // Posted under the lock: the owner's destructor takes it too, so nothing
  // reaches the loop once the owner is gone. The pending count drops only
  // when the result runs, so Pending never reads 0 while one is on its way.
  if (!state->stopped && done) {
    state->loop->Post([state, done = std::move(done)] {
      {
        std::lock_guard<std::mutex> guard(state->mutex);
        --state->pending;
        if (state->stopped) return;
      }
      done();
    });
  } else {
    --state->pending;
  }
}

}  // namespace hv
