// The limits on reception that drop a message before any other work: the
// senders --allow does not take, the per-sender rate limit and the refusal
// of other hosts without -r. Each drop is counted and told through the
// rules at most once a minute.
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

bool THVSyslogDaemon::HearsPeer(std::string_view peer_ip) const {
  if (!Settings.allowed_senders.Empty()) return Settings.allowed_senders.Allows(peer_ip);
  return AcceptRemote || IsLoopbackPeer(peer_ip);
}

void THVSyslogDaemon::RefuseNotAllowed(std::string_view peer_ip, bool connection) {
  not_allowed_.Count();
  if (connection) ++not_allowed_connections_;
  not_allowed_last_.assign(peer_ip);
  const auto now = ReportClock();
  if (!not_allowed_.Due(now)) return;
  const std::uint64_t count = not_allowed_.Take(now);
  const std::uint64_t connections = not_allowed_connections_;
  not_allowed_connections_ = 0;
  const std::uint64_t messages = count - connections;
  std::string text;
  if (messages != 0) text = std::to_string(messages) + (messages == 1 ? " message" : " messages");
  if (messages != 0 && connections != 0) text += " and ";
  if (connections != 0) text += std::to_string(connections) + (connections == 1 ? " connection" : " connections");
  reports_.Queue(nullptr, text + " from senders not allowed (--allow) dropped; the last from " + not_allowed_last_);
  SendPendingReports();
}

}  // namespace hv
