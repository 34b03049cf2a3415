// The limits on reception that drop a message before any other work: the
// per-sender rate limit and the refusal of other hosts without -r. Each
// drop is counted and told through the rules at most once a minute.
#include "daemon/hvsyslog.h"

namespace hv {

bool THVSyslogDaemon::RateLimited(const std::string& peer) {
  // Messages of the local socket come from this machine's own programs:
  // limiting them would hide the local system's own account of a fault.
  if (peer == kLocalSocketPeer) return false;
  if (!rate_limit_) rate_limit_ = std::make_unique<SenderRateLimit>(Settings.rate_limit);
  const bool admitted = rate_limit_->Admit(
      peer, ReportClock(), [this](std::string_view text) { reports_.Queue(nullptr, std::string(text)); });
  // A drop waits for its report: the sweep tells it even if the sender
  // sends nothing more.
  if (!admitted && !rate_report_timer_.Enabled()) rate_report_timer_.SetEnabled(true);
  return !admitted;
}

void THVSyslogDaemon::SweepRateLimit() {
  const bool waiting = rate_limit_ && rate_limit_->Sweep(ReportClock(), [this](std::string_view text) {
    LogInternal(text);
  });
  if (!waiting) rate_report_timer_.SetEnabled(false);
}

void THVSyslogDaemon::RefuseRemote(const std::string& peer) {
  remote_refused_.Count();
  remote_refused_last_.assign(peer);
  const auto now = ReportClock();
  if (!remote_refused_.Due(now)) return;
  const std::uint64_t count = remote_refused_.Take(now);
  reports_.Queue(nullptr, std::to_string(count) + (count == 1 ? " message" : " messages") +
                              " from other hosts dropped: remote reception is off (-r); the last from " +
                              remote_refused_last_);
}

}  // namespace hv
