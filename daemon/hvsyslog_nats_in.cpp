// The daemon's --nats-in readers: made at the listeners' activation, ended
// with them.
#include "daemon/hvsyslog.h"
#include "daemon/jetstream/nats_auth.h"
#include "platform/errors.h"

namespace hv {

void THVSyslogDaemon::OpenNatsIn() {
  if (NatsInSpecs.empty() || !nats_in_.empty()) return;
  if (!NatsPullConsumer::Available())
    throw Exception("--nats-in: this build has no NATS client (JetStream is read on Linux only)");
  // Signed in and secured as the nats:// rules are: --nats-auth, and for
  // nats+tls:// the --tls-ca (and --tls-cert/--tls-key) files.
  NatsSignIn sign_in;
  if (!Settings.nats_auth_file.empty()) ReadNatsAuth(Settings.nats_auth_file, sign_in);
  for (const NatsInSpec& spec : NatsInSpecs) {
    NatsPullSettings settings = NatsInSettings;
    static_cast<NatsSignIn&>(settings) = sign_in;
    settings.servers = spec.servers;
    settings.tls = spec.tls;
    if (spec.tls) {
      if (Settings.tls.ca_file.empty())
        throw Exception("--nats-in \"" + spec.Name() +
                        "\": nats+tls:// needs --tls-ca, the CA certificates (PEM) the servers' certificates must "
                        "chain to");
      settings.ca_file = Settings.tls.ca_file;
      settings.cert_file = Settings.tls.cert_file;
      settings.key_file = Settings.tls.key_file;
    }
    nats_in_.push_back(std::make_unique<NatsListener>(*this, loop_, spec, std::move(settings)));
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
