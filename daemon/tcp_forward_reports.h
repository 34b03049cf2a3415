// What the daemon says about one TCP forwarding target: messages dropped by
// its full queue, and its outages. Each kind is reported at most once a
// minute, and a count that a report could not name yet is carried into the
// next one, so that the reports always add up to what was lost.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace hv {

class TcpForwardReports {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kReportInterval{60};

  // target: "TCP forwarding to HOST:PORT" (or "TLS forwarding to ..."): the
  // head of every report; limit: what waits for a target that is down
  // ("100000 messages (33554432 bytes)").
  TcpForwardReports(std::string target, std::string limit);

  // Each event returns the report to log now, or nothing while its kind was
  // reported less than a minute ago. dropped_total is the sender's count of
  // dropped records since the start.
  std::optional<std::string> Dropped(std::uint64_t dropped_total, Clock::time_point now);
  std::optional<std::string> Suspended(const std::string& reason, std::uint64_t dropped_total, Clock::time_point now);
  // A resume is reported when its suspend was: the outage's length and loss.
  std::optional<std::string> Resumed(std::size_t queued, std::uint64_t dropped_total, Clock::time_point now);

  // The report of what was held back and whose minute has passed (asked by
  // a timer); a held-back outage that still lasts is reported as such.
  std::optional<std::string> Overdue(bool down, std::uint64_t dropped_total, Clock::time_point now);
  // The last report at an orderly end: unsent messages and whatever is
  // held back; nothing when there is neither.
  std::optional<std::string> AtExit(std::size_t unsent, std::uint64_t dropped_total);

  // "TCP forwarding to HOST:PORT" (or TLS): how the target's lines begin.
  const std::string& Head() const { return head_; }

  // True while a count waits for a report.
  bool Pending(std::uint64_t dropped_total) const;

 private:
  static bool Due(bool reported_once, Clock::time_point last, Clock::time_point now);
  // "; queue full, ...; suspended N times since the last report": the held
  // back counts, which are reported from here on.
  std::string TakeHeldBack(std::uint64_t dropped_total, Clock::time_point now);
  std::string SuspendReport(Clock::time_point now, std::uint64_t dropped_total);

  std::string head_;  // "TCP forwarding to HOST:PORT", "TLS forwarding to HOST:PORT"
  std::string limit_;
  std::uint64_t reported_drops_ = 0;  // of the sender's total, named by a report
  bool drop_reported_ = false;
  Clock::time_point last_drop_report_{};
  bool suspend_reported_ = false;
  Clock::time_point last_suspend_report_{};
  std::uint64_t held_suspends_ = 0;  // suspends no report has named
  // The current (or last) outage.
  std::string reason_;
  Clock::time_point down_since_{};
  std::uint64_t dropped_at_down_ = 0;
  bool outage_reported_ = false;
};

}  // namespace hv
