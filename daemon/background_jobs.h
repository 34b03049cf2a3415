// A few threads of the daemon's own for work that may block for seconds (name
// look-ups), so that the event loop never waits for a name server. Each job
// gives back what is to run with its result on the loop's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "daemon/worker_pool.h"
#include "platform/event_loop.h"

namespace hv {

class BackgroundJobs {
 public:
  // Runs on a worker thread; what it returns runs on the loop afterwards.
  using Job = std::function<std::function<void()>()>;

  // Threads start as jobs arrive, never more than max_threads at once.
  BackgroundJobs(EventLoop& loop, std::size_t max_threads);
  // Results not yet delivered are dropped. A worker still inside a system call
  // (a name server that never answers) is not waited for: it finishes on its
  // own and then finds nothing to deliver to.
  ~BackgroundJobs();
  BackgroundJobs(const BackgroundJobs&) = delete;
  BackgroundJobs& operator=(const BackgroundJobs&) = delete;

  // A job must not raise; one that does delivers nothing.
  void Submit(Job job);
  // Jobs queued or running.
  std::size_t Pending() const;

 private:
  struct State;
  static void Run(const std::shared_ptr<State>& state, Job& job);
  std::shared_ptr<State> state_;
  WorkerPool<Job> pool_;
};

}  // namespace hv
