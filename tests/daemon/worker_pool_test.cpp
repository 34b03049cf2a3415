// The worker pool behind the daemon's look-ups: every item runs, never on more
// threads than allowed, and a stop drops what waits without waiting for what
// runs.
#include "daemon/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace hv::test {
namespace {

using namespace std::chrono_literals;

// What the handlers saw. Shared with the pool's detached threads, which may
// outlive a test.
struct Probe {
  std::mutex mutex;
  std::condition_variable changed;
  bool gate_open = true;  // handlers wait here while it is shut
  int started = 0;
  int finished = 0;
  int running = 0;
  int most_running = 0;

  void Handle() {
    std::unique_lock<std::mutex> lock(mutex);
    ++started;
    most_running = std::max(most_running, ++running);
    changed.notify_all();
    changed.wait(lock, [&] { return gate_open; });
    --running;
    ++finished;
    changed.notify_all();
  }
  template <typename Predicate>
  bool WaitFor(Predicate predicate) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return predicate(); });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    gate_open = true;
    changed.notify_all();
  }
};

std::unique_ptr<WorkerPool<int>> PoolFor(const std::shared_ptr<Probe>& probe, std::size_t threads,
                                         std::chrono::steady_clock::duration grow_after = {}) {
  return std::make_unique<WorkerPool<int>>(
      threads, [probe](int&) { probe->Handle(); }, grow_after);
}

TEST(WorkerPoolTest, runs_every_item_on_at_most_its_threads) {
  auto probe = std::make_shared<Probe>();
  probe->gate_open = false;
  auto pool = PoolFor(probe, 2);
  for (int i = 0; i < 6; ++i) pool->Submit(i);
  ASSERT_TRUE(probe->WaitFor([&] { return probe->running == 2; }));
  EXPECT_EQ(pool->Queued(), 4u);
  probe->Open();
  ASSERT_TRUE(probe->WaitFor([&] { return probe->finished == 6; }));
  EXPECT_EQ(probe->most_running, 2);
  EXPECT_EQ(pool->Queued(), 0u);
}

// With grow_after, items that finish at once share one thread; an item held
// up that long lets the next one start beside it (on a new item or a
// nudge), up to the bound.
TEST(WorkerPoolTest, grows_only_while_an_item_is_held_up) {
  auto probe = std::make_shared<Probe>();
  probe->gate_open = false;
  auto patient = PoolFor(probe, 3, 1h);
  for (int i = 0; i < 3; ++i) patient->Submit(i);
  ASSERT_TRUE(probe->WaitFor([&] { return probe->running == 1; }));
  std::this_thread::sleep_for(20ms);
  patient->Nudge();
  patient->Submit(3);
  std::this_thread::sleep_for(50ms);  // room for a fault to start a second thread
  EXPECT_EQ(patient->Queued(), 3u);
  probe->Open();
  ASSERT_TRUE(probe->WaitFor([&] { return probe->finished == 4; }));
  EXPECT_EQ(probe->most_running, 1);

  probe = std::make_shared<Probe>();
  probe->gate_open = false;
  auto growing = PoolFor(probe, 3, 1ms);
  for (int i = 0; i < 5; ++i) growing->Submit(i);
  ASSERT_TRUE(probe->WaitFor([&] { return probe->running == 1; }));
  std::this_thread::sleep_for(20ms);
  growing->Nudge();
  ASSERT_TRUE(probe->WaitFor([&] { return probe->running == 2; }));
  std::this_thread::sleep_for(20ms);
  growing->Submit(5);
  ASSERT_TRUE(probe->WaitFor([&] { return probe->running == 3; }));
  growing->Nudge();
  EXPECT_EQ(growing->Queued(), 3u);  // the bound holds
  probe->Open();
  ASSERT_TRUE(probe->WaitFor([&] { return probe->finished == 6; }));
  EXPECT_EQ(probe->most_running, 3);
}

TEST(WorkerPoolTest, stop_drops_the_queue_and_does_not_wait_for_a_running_item) {
  auto probe = std::make_shared<Probe>();
  probe->gate_open = false;
  auto pool = PoolFor(probe, 1);
  for (int i = 0; i < 3; ++i) pool->Submit(i);
  ASSERT_TRUE(probe->WaitFor([&] { return probe->started == 1; }));
  pool->Stop();  // returns while the first item still runs
  pool->Submit(3);
  EXPECT_EQ(pool->Queued(), 0u);
  pool.reset();
  probe->Open();
  ASSERT_TRUE(probe->WaitFor([&] { return probe->finished == 1; }));
  std::this_thread::sleep_for(100ms);  // room for a fault to start a dropped item
  std::lock_guard<std::mutex> lock(probe->mutex);
  EXPECT_EQ(probe->started, 1);
}

}  // namespace
}  // namespace hv::test
