// nats:// rules: their connections, sign-in and publisher id, made when the
// rules are read; nothing connects before the first message.
#include "daemon/hvsyslog.h"
#include "daemon/jetstream/nats_auth.h"
#include "daemon/jetstream/nats_target.h"
#include "daemon/jetstream/publisher_id.h"
#include "daemon/tcp_forwarding.h"
#include "platform/nats_client.h"
#include "util/Text.h"

namespace hv {

void THVSyslogDaemon::AttachJetStreamTarget(TSyslogConf& rule, std::size_t line_number) {
  const std::string where = ConfigFileName + ":" + std::to_string(line_number) + ": \"" +
                            EscapeControls(rule.ActionText) + "\"";
  // Never dropped without a word: a build without the client refuses to start.
  if (!NatsClientAvailable())
    throw Exception(where + ": nats:// rules need the NATS client, which this build (Windows) lacks");
  const NatsTarget target = ParseNatsAction(rule.ActionText);
  if (!target.error.empty()) return;  // its finding says why; the rule never acts
  if (!nats_sign_in_) {
    NatsConnectSettings sign_in;
    if (!Settings.nats_auth_file.empty()) ReadNatsAuth(Settings.nats_auth_file, sign_in);
    nats_sign_in_ = sign_in;
  }
  if (target.tls && Settings.tls.ca_file.empty())
    throw Exception(where + ": nats+tls:// needs --tls-ca, the CA certificates (PEM) the servers' certificates must chain to");
  if (Settings.check_only) return;
  if (!jetstream_->HasIdPrefix()) {
    jetstream_->SetIdPrefix(LoadPublisherId(NatsStateFolder(Settings.state_dir, Settings.pid_file)));
    // The queues of the @@ targets' options: one folder, bound and sync for all.
    const TcpForwarding& tcp = *tcp_forwarding_;
    jetstream_->UseDiskQueues(tcp.queue_dir, tcp.queue_max_bytes, tcp.queue_sync);
  }
  NatsConnectSettings settings = *nats_sign_in_;
  settings.servers = target.servers;
  settings.tls = target.tls;
  if (target.tls) {
    settings.ca_file = Settings.tls.ca_file;
    settings.cert_file = Settings.tls.cert_file;
    settings.key_file = Settings.tls.key_file;
  }
  rule.JetStreamTarget = &jetstream_->Attach(target.connection_key, settings);
}

}  // namespace hv
