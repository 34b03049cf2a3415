// The daemon's --nats-in readers: made at the listeners' activation, ended
// with them.
#include "daemon/hvsyslog.h"
#include "platform/errors.h"

namespace hv {

void THVSyslogDaemon::OpenNatsIn() {
  if (NatsInSpecs.empty() || !nats_in_.empty()) return;
  if (!NatsPullConsumer::Available())
    throw Exception("--nats-in: this build has no NATS client (JetStream is read on Linux only)");
  for (const NatsInSpec& spec : NatsInSpecs) {
    nats_in_.push_back(std::make_unique<NatsListener>(*this, loop_, spec, NatsInSettings));
    nats_in_.back()->Start();
  }
}

void THVSyslogDaemon::CloseNatsIn() {
  for (auto& listener : nats_in_) listener->Stop();
  nats_in_.clear();
}

std::uint64_t THVSyslogDaemon::FailedActions() const {
  std::uint64_t failed = 0;
  for (const auto& rule : Rules) failed += rule->Counts.failed;
  return failed;
}

}  // namespace hv
