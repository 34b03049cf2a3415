// A count of dropped messages told at most once a minute: the first drop at
// once, later ones with the count since the last report once a minute has
// passed.
#pragma once

#include <chrono>
#include <cstdint>

namespace hv {

class MinuteReport {
 public:
  using Clock = std::chrono::steady_clock;

  // Counts one drop.
  void Count() { ++unreported_; }
  // Whether a report of the drops counted so far is due at `now`.
  bool Due(Clock::time_point now) const {
    return unreported_ > 0 && (!reported_ || now - last_report_ >= std::chrono::minutes(1));
  }
  // The count to report; it starts anew and the minute runs from `now`.
  std::uint64_t Take(Clock::time_point now) {
    const std::uint64_t count = unreported_;
    unreported_ = 0;
    reported_ = true;
    last_report_ = now;
    return count;
  }
  std::uint64_t Unreported() const { return unreported_; }

 private:
  std::uint64_t unreported_ = 0;
  Clock::time_point last_report_{};
  bool reported_ = false;
};

}  // namespace hv
