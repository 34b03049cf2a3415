// The count and the reports of cut messages.
#include "daemon/message_cuts.h"

namespace hv {

std::optional<std::string> MessageCuts::Cut(std::string_view sender, std::size_t limit, Clock::time_point now) {
  ++count_;
  if (last_report_ && now - *last_report_ < kReportInterval) return std::nullopt;
  last_report_ = now;
  return "message from " + std::string(sender) + " longer than " + std::to_string(limit) + " bytes cut (" +
         std::to_string(count_) + " so far)";
}

}  // namespace hv
