// Reverse look-ups of sender addresses on a few threads of the daemon's own,
// so that a slow name server never holds up the event loop. Answers go back
// to the loop in batches: one wake-up of the loop carries every answer that
// arrived since the last one, and a look-up costs the loop no allocation
// beyond its address.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "daemon/worker_pool.h"
#include "platform/event_loop.h"

namespace hv {

class NameLookups {
 public:
  struct Answer {
    std::string address;
    std::string name;
    bool is_local = false;  // the address is the local host's own
  };
  // Runs on a worker thread; must not raise.
  using Lookup = std::function<Answer(const std::string& address)>;
  // Runs on the loop with the answers that arrived, in arrival order; it may
  // keep nothing of the vector, which is reused.
  using Deliver = std::function<void(std::vector<Answer>& answers)>;

  // Threads start as look-ups arrive, never more than max_threads at once,
  // and a second or later one only while a look-up has waited kGrowAfter
  // for its answer: look-ups that answer at once (a flood of new senders,
  // a name server close by) run on one thread and leave the other cores to
  // the receiver, while a slow name server is asked in parallel.
  static constexpr std::chrono::milliseconds kGrowAfter{10};
  NameLookups(EventLoop& loop, std::size_t max_threads, Lookup lookup, Deliver deliver);
  // Answers not yet delivered are dropped. A worker still inside a system
  // call (a name server that never answers) is not waited for: it finishes
  // on its own and then finds nothing to deliver to.
  ~NameLookups();
  NameLookups(const NameLookups&) = delete;
  NameLookups& operator=(const NameLookups&) = delete;

  void Submit(std::string address);
  // Gives a look-up that waits behind a slow one a thread of its own when
  // one is due (for when no new look-up comes to start it).
  void Nudge() { pool_.Nudge(); }

 private:
  struct State;
  static void Answered(const std::shared_ptr<State>& state, Answer answer);
  static void DeliverAnswers(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
  WorkerPool<std::string> pool_;
};

}  // namespace hv
