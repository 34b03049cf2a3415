// The report texts of a TCP forwarding target and their once-a-minute limit.
#include "daemon/tcp_forward_reports.h"

namespace hv {

// Turns the drops and outages of one forwarding target into log texts, which the caller must log:
// a returned text counts as reported. Callers pass a running total of drops, and the difference
// from the total last named is what a report still owes. Suspends that come too soon are counted
// and named later by whichever report comes next. Drops and suspends each have a minute of their
// own, while a report of either kind carries the held-back counts of both.
TcpForwardReports::TcpForwardReports(std::string target, std::string limit)
    : head_(std::move(target)), limit_(std::move(limit)) {}

// The flag is needed because a default time point does not mean "never". After a report at 0 s, 59
// s is too early and 60 s is due.
bool TcpForwardReports::Due(bool reported_once, Clock::time_point last, Clock::time_point now) {
  return !reported_once || now - last >= kReportInterval;
}

bool TcpForwardReports::Pending(std::uint64_t dropped_total) const {
  return dropped_total > reported_drops_ || held_suspends_ > 0;
}

// Reading the counts also settles them. With 100 drops named and a total of 150 it reports 50 and
// remembers 150. The drops' minute restarts even when the text rides on a suspend report.
std::string TcpForwardReports::TakeHeldBack(std::uint64_t dropped_total, Clock::time_point now) {
  std::string text;
  if (dropped_total > reported_drops_) {
    text += "; queue full, " + std::to_string(dropped_total - reported_drops_) +
            " oldest messages dropped since the last report (" + std::to_string(dropped_total) + " in all)";
    reported_drops_ = dropped_total;
    drop_reported_ = true;
    last_drop_report_ = now;
  }
  if (held_suspends_ > 0) {
    text += "; suspended " + std::to_string(held_suspends_) + " times since the last report";
    held_suspends_ = 0;
  }
  return text;
}

std::optional<std::string> TcpForwardReports::Dropped(std::uint64_t dropped_total, Clock::time_point now) {
  if (dropped_total <= reported_drops_ || !Due(drop_reported_, last_drop_report_, now)) return std::nullopt;
  // "TCP forwarding to T: queue full, ..." (the held-back text without its "; ").
  return head_ + ": " + TakeHeldBack(dropped_total, now).substr(2);
}

std::string TcpForwardReports::SuspendReport(Clock::time_point now, std::uint64_t dropped_total) {
  outage_reported_ = true;
  suspend_reported_ = true;
  last_suspend_report_ = now;
  return head_ + " suspended (" + reason_ + "); up to " + limit_ + " wait for it" + TakeHeldBack(dropped_total, now);
}

std::optional<std::string> TcpForwardReports::Suspended(const std::string& reason, std::uint64_t dropped_total,
                                                        Clock::time_point now) {
  // Noted before the limit is checked, so that Overdue can still name the reason of an outage held
  // back here.
  reason_ = reason;
  down_since_ = now;
  dropped_at_down_ = dropped_total;
  outage_reported_ = false;
  if (!Due(suspend_reported_, last_suspend_report_, now)) {
    ++held_suspends_;
    return std::nullopt;
  }
  return SuspendReport(now, dropped_total);
}

std::optional<std::string> TcpForwardReports::Resumed(std::size_t queued, std::uint64_t dropped_total,
                                                      Clock::time_point now) {
  // The silent outage stays in held_suspends_ and is named by a later report.
  if (!outage_reported_) return std::nullopt;
  outage_reported_ = false;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - down_since_).count();
  return head_ + " resumed after " + std::to_string(seconds) + " s, " +
         std::to_string(dropped_total - dropped_at_down_) + " messages lost while it was down, " +
         std::to_string(queued) + " queued" + TakeHeldBack(dropped_total, now);
}

std::optional<std::string> TcpForwardReports::Overdue(bool down, std::uint64_t dropped_total, Clock::time_point now) {
  const bool suspends_due = held_suspends_ > 0 && Due(suspend_reported_, last_suspend_report_, now);
  if (suspends_due && down && !outage_reported_) {
    --held_suspends_;  // the outage this report names
    return SuspendReport(now, dropped_total);
  }
  const bool drops_due = dropped_total > reported_drops_ && Due(drop_reported_, last_drop_report_, now);
  if (!suspends_due && !drops_due) return std::nullopt;
  // TakeHeldBack restarts only the drops' minute, so the suspends' is restarted here.
  if (suspends_due) {
    suspend_reported_ = true;
    last_suspend_report_ = now;
  }
  return head_ + ": " + TakeHeldBack(dropped_total, now).substr(2);
}

std::optional<std::string> TcpForwardReports::AtExit(std::size_t unsent, std::uint64_t dropped_total) {
  // The end is no time to hold anything back: the clock plays no part.
  const Clock::time_point now = last_drop_report_;
  // Taken once, ahead of both returns, because taking it clears the counts.
  std::string held_back = TakeHeldBack(dropped_total, now);
  if (unsent > 0) return head_ + ": " + std::to_string(unsent) + " messages not sent at exit" + held_back;
  if (held_back.empty()) return std::nullopt;
  return head_ + ": " + held_back.substr(2);
}

}  // namespace hv
