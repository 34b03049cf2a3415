// Sets the program's clock to a fixed local date-time for one test and gives
// the system clock back at the end.
#pragma once

#include "platform/datetime.h"

namespace hv::test {

class FixedClock {
 public:
  explicit FixedClock(const DateTime& local) { Set(local); }
  ~FixedClock() { SetClockForTesting(nullptr); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

  void Set(const DateTime& local) {
    const std::int64_t ms = LocalToUnixSeconds(local) * 1000 + local.msec;
    SetClockForTesting([ms] { return ms; });
  }
};

}  // namespace hv::test
