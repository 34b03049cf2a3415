// NameLookups over a WorkerPool. The pool's threads are detached and share
// this state with the owner: once the owner is gone they deliver nothing, and
// the loop is never touched after the owner's destructor returned.
#include "daemon/name_lookups.h"

#include <mutex>

namespace hv {

struct NameLookups::State {
  EventLoop* loop = nullptr;
  Deliver deliver;
  std::mutex mutex;
  std::vector<Answer> answers;     // arrived, not yet handed to the loop
  std::vector<Answer> delivering;  // the loop's side of the swap: its storage is reused
  bool delivery_posted = false;
  bool stopped = false;
};

NameLookups::NameLookups(EventLoop& loop, std::size_t max_threads, Lookup lookup, Deliver deliver)
    : state_(std::make_shared<State>()),
      pool_(
          max_threads,
          [state = state_, lookup = std::move(lookup)](std::string& address) { Answered(state, lookup(address)); },
          kGrowAfter) {
  state_->loop = &loop;
  state_->deliver = std::move(deliver);
}

NameLookups::~NameLookups() {
  // The pool first: no look-up starts once it stopped, and one that is
  // running finds `stopped` set when it ends.
  pool_.Stop();
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->stopped = true;
  state_->answers.clear();
}

void NameLookups::Submit(std::string address) { pool_.Submit(std::move(address)); }

void NameLookups::Answered(const std::shared_ptr<State>& state, Answer answer) {
  std::lock_guard<std::mutex> lock(state->mutex);
  if (state->stopped) return;
  state->answers.push_back(std::move(answer));
  // Posted under the lock: the owner's destructor takes it too, so nothing
  // reaches the loop once the owner is gone. Answers that arrive before the
  // loop takes them ride on the wake-up already posted.
  if (!state->delivery_posted) {
    state->delivery_posted = true;
    state->loop->Post([state] { DeliverAnswers(state); });
  }
}

void NameLookups::DeliverAnswers(const std::shared_ptr<State>& state) {
  // On the loop's thread, as is the owner's destructor: the owner cannot go
  // away between the test of `stopped` and the delivery.
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->delivery_posted = false;
    if (state->stopped) return;
    state->delivering.swap(state->answers);
  }
  try {
    state->deliver(state->delivering);
  } catch (...) {
    state->delivering.clear();
    throw;
  }
  state->delivering.clear();
}

}  // namespace hv
