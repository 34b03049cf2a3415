// Runs an event loop in a test until a condition holds.
#pragma once

#include <chrono>
#include <functional>

#include "platform/event_loop.h"

namespace hv::test {

// Runs the loop in short slices until the condition holds (true) or the time
// runs out (false). The time limit only guards against a hanging test.
bool RunLoopUntil(EventLoop& loop, const std::function<bool()>& condition,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace hv::test
