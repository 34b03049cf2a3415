// Reports of failing actions, limited to one per action and minute.
#include "daemon/action_health.h"

namespace hv {

namespace {

std::string Quoted(std::string_view action) {
  std::string text = "action \"";
  text.append(action);
  text += '"';
  return text;
}

std::string MoreSinceLastReport(std::uint64_t count) {
  return count == 0 ? std::string() : " (" + std::to_string(count) + " more since the last report)";
}

}  // namespace

std::optional<std::string> ActionHealth::Failed(std::string_view action, std::string_view error, std::uint64_t lost,
                                                Clock::time_point now) {
  failing_ = true;
  lost_ += lost;
  if (ever_reported_ && now - last_report_ < kReportInterval) {
    ++unreported_;
    return std::nullopt;
  }
  std::string report = Quoted(action) + " failed: ";
  report.append(error);
  report += MoreSinceLastReport(unreported_);
  unreported_ = 0;
  last_report_ = now;
  ever_reported_ = true;
  spell_reported_ = true;
  return report;
}

std::optional<std::string> ActionHealth::Succeeded(std::string_view action, Clock::time_point now) {
  if (!failing_) return std::nullopt;
  // A spell that began within a minute of the last report waits until a
  // report would be due, so that a flapping output stays at one line a minute.
  if (!spell_reported_ && now - last_report_ < kReportInterval) return std::nullopt;
  std::string report = Quoted(action) + " works again";
  report += MoreSinceLastReport(unreported_);
  report += "; " + std::to_string(lost_) + (lost_ == 1 ? " message" : " messages") + " lost";
  if (!spell_reported_) last_report_ = now;
  failing_ = false;
  spell_reported_ = false;
  unreported_ = 0;
  lost_ = 0;
  return report;
}

}  // namespace hv
