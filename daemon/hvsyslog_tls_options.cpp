// The TLS options that nothing uses (no --tls listener, no rule that speaks
// TLS): said at start-up and by --check, since they would otherwise be
// ignored without a word, leaving a peer check the administrator believes in.
#include <set>

#include "daemon/hvsyslog.h"
#include "daemon/jetstream/nats_target.h"

namespace hv {

void THVSyslogDaemon::WarnUnusedTlsOptions() {
  bool listener = false;
  for (const ListenerSpec& spec : ListenerSpecs) listener = listener || spec.transport == ListenerSpec::Transport::kTls;
  // The view over HTTPS presents the certificate and key too.
  const bool https = Settings.http && Settings.http->tls;
  bool pinned_rule = false;    // a "@@tls://" rule whose server is pinned
  bool unpinned_rule = false;  // one checked against --tls-ca
  bool nats_tls_rule = false;  // a "nats+tls://" rule or --nats-in: the CA checks its servers
  for (const NatsInSpec& spec : NatsInSpecs) nats_tls_rule = nats_tls_rule || spec.tls;
  std::set<std::string> rule_hosts;
  for (const auto& rule : Rules) {
    if (rule->Kind == akJetStream) nats_tls_rule = nats_tls_rule || ParseNatsAction(rule->ActionText).tls;
    std::string host;
    int port = 0;
    if (rule->Kind != akForward || !IsTlsForwardAction(rule->ActionText) ||
        !ParseTcpForwardTarget(rule->ActionText, host, port))
      continue;
    const std::string key = TlsPinKey(host);
    rule_hosts.insert(key);
    if (Settings.tls_server_pins.count(key) != 0)
      pinned_rule = true;
    else
      unpinned_rule = true;
  }

  std::vector<std::string> texts;
  const bool client = pinned_rule || unpinned_rule || nats_tls_rule;
  const std::string nothing = "there is no --tls listener and no @@tls:// or nats+tls:// rule";
  if (!Settings.tls.cert_file.empty() && !listener && !client && !https)
    texts.push_back("--tls-cert \"" + Settings.tls.cert_file + "\" is ignored: " + nothing);
  if (!Settings.tls.key_file.empty() && !listener && !client && !https)
    texts.push_back("--tls-key \"" + Settings.tls.key_file + "\" is ignored: " + nothing);
  if (!Settings.tls.ca_file.empty() && !listener && !unpinned_rule && !nats_tls_rule)
    texts.push_back("--tls-ca \"" + Settings.tls.ca_file + "\" is ignored: " +
                    (pinned_rule ? "there is no --tls listener, and every @@tls:// rule's server is pinned by "
                                   "--tls-server-fingerprint"
                                 : nothing));
  if (Settings.tls.peers.mode != TlsPeerRule::Mode::kAnyone && !listener)
    texts.emplace_back("--tls-peers is ignored: there is no --tls listener");
  for (const auto& [host, fingerprints] : Settings.tls_server_pins)
    if (rule_hosts.count(host) == 0)
      texts.push_back("--tls-server-fingerprint for \"" + host + "\" is ignored: no @@tls:// rule forwards to it");

  for (const std::string& text : texts) {
    if (Settings.check_only)
      ConfigFindings.push_back("hvsyslogd: warning: " + text);
    else
      Warn(text);
  }
}

}  // namespace hv
