// At most one pop-up per user in an interval: a burst of urgent messages
// would otherwise bury a user's screen under windows (and a terminal under
// lines). What is held back is counted and told in that user's next pop-up.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace hv {

class PopupLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // 60 s unless SetInterval says otherwise; zero lets every pop-up through.
  void SetInterval(std::chrono::milliseconds interval) { interval_ = interval; }
  std::chrono::milliseconds Interval() const { return interval_; }

  struct Decision {
    bool show = false;             // send this pop-up
    std::uint64_t held_back = 0;  // pop-ups held back since the last one shown (when shown)
  };

  // Whether a pop-up to `target` may be shown at `now`; one that may not is
  // counted. "DOMAIN\user" and "user" are the same user, whatever the case.
  Decision Admit(std::string_view target, Clock::time_point now);

  // The text of a shown pop-up that tells what was held back before it.
  static std::string WithHeldBack(const std::string& text, std::uint64_t held_back);

 private:
  struct User {
    Clock::time_point shown;
    std::uint64_t held_back = 0;
  };
  std::chrono::milliseconds interval_{60000};
  // One entry per target of the rules: bounded by the configuration.
  std::unordered_map<std::string, User> users_;
};

}  // namespace hv
