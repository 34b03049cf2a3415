// The health of one rule's action: whether it fails, when its failure was
// last reported and what the reports have not said yet. A failing output is
// reported at most once a minute, so a full disk or a dead forward target
// cannot flood the other outputs with reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hv {

class ActionHealth {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kReportInterval{60};

  // Records a failure of the action named `action` that lost `lost` messages
  // (lines of a file). Returns the report to send now, or nothing while the
  // last report is younger than kReportInterval: the failure is then counted
  // and named by the next report as "(N more since the last report)".
  std::optional<std::string> Failed(std::string_view action, std::string_view error, std::uint64_t lost,
                                    Clock::time_point now);

  // Records a success. Returns the line saying that the action works again
  // (with what the failure cost) once per spell of failures; for a spell
  // that no report named yet, only when a report would be due anyway.
  std::optional<std::string> Succeeded(std::string_view action, Clock::time_point now);

  // True while a failure waits for its "works again" line; successes of a
  // healthy action need not be recorded.
  bool Failing() const { return failing_; }

 private:
  bool failing_ = false;
  bool spell_reported_ = false;  // a report named the current spell
  bool ever_reported_ = false;
  Clock::time_point last_report_{};
  std::uint64_t unreported_ = 0;  // failures since the last report
  std::uint64_t lost_ = 0;        // messages lost in the current spell
};

}  // namespace hv
