// The worker threads behind NameLookups. Workers are detached and share their
// state with the owner: once the owner is gone they deliver nothing, and the
// loop is never touched after the owner's destructor returned.
#include "daemon/name_lookups.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace hv {

struct NameLookups::State {
  EventLoop* loop = nullptr;
  std::size_t max_threads = 1;
  Lookup lookup;
  Deliver deliver;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> queue;
  std::vector<Answer> answers;     // arrived, not yet handed to the loop
  std::vector<Answer> delivering;  // the loop's side of the swap: its storage is reused
  bool delivery_posted = false;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopped = false;
};

NameLookups::NameLookups(EventLoop& loop, std::size_t max_threads, Lookup lookup, Deliver deliver)
    : state_(std::make_shared<State>()) {
  state_->loop = &loop;
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
  state_->lookup = std::move(lookup);
  state_->deliver = std::move(deliver);
}

NameLookups::~NameLookups() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->stopped = true;
  state_->queue.clear();
  state_->answers.clear();
  state_->wake.notify_all();
}

void NameLookups::Submit(std::string address) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->queue.push_back(std::move(address));
  if (state_->idle < state_->queue.size() && state_->threads < state_->max_threads) {
    ++state_->threads;
    std::thread([state = state_] { Work(state); }).detach();
  } else if (state_->idle > 0) {
    state_->wake.notify_one();
  }
}

void NameLookups::Work(const std::shared_ptr<State>& state) {
  std::unique_lock<std::mutex> lock(state->mutex);
  for (;;) {
    ++state->idle;
    state->wake.wait(lock, [&] { return state->stopped || !state->queue.empty(); });
    --state->idle;
    if (state->stopped) break;
    std::string address = std::move(state->queue.front());
    state->queue.pop_front();
    lock.unlock();
    Answer answer = state->lookup(address);
    lock.lock();
    if (state->stopped) break;
    state->answers.push_back(std::move(answer));
    // Posted under the lock: the owner's destructor takes it too, so nothing
    // reaches the loop once the owner is gone. Answers that arrive before the
    // loop takes them ride on the wake-up already posted.
    if (!state->delivery_posted) {
      state->delivery_posted = true;
      state->loop->Post([state] { DeliverAnswers(state); });
    }
  }
  --state->threads;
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
