// Messages longer than the largest message size (--max-message-size), cut
// to it on whatever transport they came: counted, and reported as the
// daemon's own message, the first at once and then at most once a minute
// with the count so far, so that no cut goes unseen and none floods the logs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hv {

class MessageCuts {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kReportInterval{60};

  // Counts one message from `sender` cut to `limit` bytes. The report to
  // send now, "message from SENDER longer than LIMIT bytes cut (N so far)",
  // or nothing while the last report is younger than kReportInterval.
  std::optional<std::string> Cut(std::string_view sender, std::size_t limit, Clock::time_point now);

  std::uint64_t Count() const { return count_; }

 private:
  std::uint64_t count_ = 0;
  std::optional<Clock::time_point> last_report_;
};

}  // namespace hv
