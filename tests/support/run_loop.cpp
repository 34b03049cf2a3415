// Runs an event loop in a test until a condition holds.
#include "support/run_loop.h"

namespace hv::test {

bool RunLoopUntil(EventLoop& loop, const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    loop.RunFor(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace hv::test
