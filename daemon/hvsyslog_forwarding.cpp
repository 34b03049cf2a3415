// Forwarding rules: their targets are resolved off the event loop when the
// rules are loaded, every minute and after a failed send; a send uses the
// last good address and never asks the name service itself.
#include "daemon/hvsyslog.h"
#include "platform/console.h"
#include "platform/resolver.h"
#include "util/Text.h"
#include "util/Utils.h"

namespace hv {

namespace {

constexpr std::size_t kTargetLookupThreads = 2;

// A dotted address or "localhost" in any case: no name service needed.
bool IsLiteralAddress(const std::string& host) { return IsDottedIPv4(host) || EqualsIgnoreCase(host, "localhost"); }

std::string UnresolvedText(const ForwardTarget& target) {
  return "cannot resolve \"" + target.Host() + "\"; messages wait for it (at most " +
         std::to_string(ForwardTarget::kMaxHeld) + ")";
}

}  // namespace

void THVSyslogDaemon::AttachForwardTarget(TSyslogConf& rule, const std::string& line) {
  std::string host;
  int port = 0;
  if (!rule.ParseForwardTarget(host, port)) return;
  const std::string rule_text = std::string(TrimControl(line));
  if (port < 1 || port > 65535)
    throw Exception(ConfigFileName + ": forwarding rule \"" + rule_text + "\": port " + std::to_string(port) +
                    " is outside 1..65535");
  for (const auto& target : forward_targets_) {
    if (target->Host() == host && target->Port() == port) {
      rule.Target = target.get();
      target->RuleTexts.push_back(rule_text);
      return;
    }
  }
  forward_targets_.push_back(std::make_unique<ForwardTarget>(host, static_cast<std::uint16_t>(port)));
  ForwardTarget& target = *forward_targets_.back();
  target.RuleTexts.push_back(rule_text);
  rule.Target = &target;
  if (IsLiteralAddress(host)) {
    // Needs no name service: known at once, and checked against the
    // daemon's own addresses once the loop runs.
    target.Resolved(ResolveHostAddress(host), ForwardTarget::Clock::now());
    ForwardTarget* literal = &target;
    PostToSelf([this, literal] { OnTargetResolved(*literal, literal->Address(), std::string()); });
    return;
  }
  StartTargetResolution(target);
  target_timer_.SetEnabled(true);
}

void THVSyslogDaemon::StartTargetResolution(ForwardTarget& target) {
  target.ResolutionStarted();
  if (!target_lookups_) target_lookups_ = std::make_unique<BackgroundJobs>(loop_, kTargetLookupThreads);
  auto resolve = services_.resolve_host;
  if (!resolve) resolve = [](const std::string& host) { return ResolveHostAddress(host); };
  ForwardTarget* where = &target;
  target_lookups_->Submit([this, where, host = target.Host(), resolve = std::move(resolve),
                           local = services_.local_address]() -> std::function<void()> {
    std::string address;
    std::string local_address;
    try {
      address = resolve(host);
    } catch (const std::exception&) {
    }
    try {
      if (local) local_address = local();
    } catch (const std::exception&) {
    }
    return [this, where, address = std::move(address), local_address = std::move(local_address)] {
      OnTargetResolved(*where, address, local_address);
    };
  });
}

void THVSyslogDaemon::ResolveDueTargets(ForwardTarget::Clock::time_point now) {
  for (const auto& target : forward_targets_) {
    if (!IsLiteralAddress(target->Host()) && target->ResolutionDue(now)) StartTargetResolution(*target);
  }
}

std::size_t THVSyslogDaemon::UnsettledTargets() const {
  std::size_t n = 0;
  for (const auto& target : forward_targets_) n += target->Address().empty() || target->HeldCount() != 0;
  return n;
}

bool THVSyslogDaemon::IsOwnEndpoint(ListenerSpec::Transport transport, const std::string& address,
                                    std::uint16_t port, const std::string& local_address) const {
  // Each listener of the transport: its address (empty for every local one)
  // and port. The receiver's default port counts as a UDP listener.
  std::vector<std::pair<std::string, std::uint16_t>> listeners;
  if (transport == ListenerSpec::Transport::kUdp) {
    listeners.emplace_back(std::string(), syslogd.DefaultPort());
    for (const TIdSocketHandle& binding : syslogd.Bindings()) listeners.emplace_back(binding.IP(), binding.Port());
  } else if (transport == ListenerSpec::Transport::kTcp) {
    for (const auto& server : other_listeners_->TcpServers()) listeners.emplace_back(server->IP(), server->Port());
  } else if (transport == ListenerSpec::Transport::kTls) {
    for (const auto& server : other_listeners_->TlsServers()) listeners.emplace_back(server->IP(), server->Port());
  }
  const bool own_address = address.rfind("127.", 0) == 0 || address.rfind("::ffff:127.", 0) == 0 ||
                           address == "::1" || address == "0.0.0.0" || address == "::" ||
                           (!local_address.empty() && address == local_address);
  bool own_port = false;
  for (const auto& [ip, listener_port] : listeners) {
    if (listener_port != port) continue;
    own_port = true;
    if (!ip.empty() && ip == address) return true;
  }
  return own_port && own_address;
}

void THVSyslogDaemon::PrepareTlsForwarding(const TSyslogConf& rule, std::size_t line_number) {
  const std::string where =
      ConfigFileName + ":" + std::to_string(line_number) + ": forwarding rule \"" + EscapeControls(rule.ActionText) + "\"";
  std::string host;
  int port = 0;
  if (!ParseTcpForwardTarget(rule.ActionText, host, port)) return;  // no host: the rule never acts
  // A pinned server is trusted by its fingerprint; any other needs a CA to
  // be checked against: refused rather than sent unverified.
  std::string key = TlsPinKey(host);
  const auto pins = Settings.tls_server_pins.find(key);
  if (pins == Settings.tls_server_pins.end()) {
    key.clear();
    if (Settings.tls.ca_file.empty())
      throw Exception(where + " needs --tls-ca, the CA certificates (PEM) that the server's certificate must chain "
                              "to, or the server's fingerprint (--tls-server-fingerprint)");
  }
  if (tcp_forwarding_->HasTls(key)) return;
  TlsClientSettings settings;
  settings.cert_file = Settings.tls.cert_file;
  settings.key_file = Settings.tls.key_file;
  if (pins == Settings.tls_server_pins.end())
    settings.ca_file = Settings.tls.ca_file;
  else
    settings.fingerprints = pins->second;
  try {
    tcp_forwarding_->UseTls(TlsClientContext::Create(settings), key);
  } catch (const std::exception& e) {
    throw Exception(where + ": " + e.what());
  }
}

void THVSyslogDaemon::WarnSelfForward(const std::string& rule_text, const std::string& endpoint) {
  Warn("forwarding rule \"" + rule_text + "\" points at this daemon (" + endpoint + "); it is not carried out");
}

void THVSyslogDaemon::OnTargetResolved(ForwardTarget& target, const std::string& address,
                                       const std::string& local_address) {
  if (target.Address() != address || address.empty()) target.Resolved(address, ForwardTarget::Clock::now());
  if (target.Address().empty()) {
    // Its rules fail from now on; say so at once, not only at their next message.
    for (const auto& rule : Rules)
      if (rule->Target == &target) ActionFailed(*rule, UnresolvedText(target), 0);
    SendPendingReports();
    return;
  }

  if (!local_address.empty()) own_address_ = local_address;
  const bool self = IsOwnEndpoint(ListenerSpec::Transport::kUdp, target.Address(), target.Port(), local_address);
  if (self && !target.PointsAtSelf()) {
    for (const std::string& rule : target.RuleTexts)
      WarnSelfForward(rule, target.Address() + ":" + std::to_string(target.Port()));
  }
  target.SetPointsAtSelf(self);

  std::deque<std::string> held = target.TakeHeld();
  if (!self) {
    for (const std::string& datagram : held) {
      try {
        syslog.SetHost(target.Address());
        syslog.SetPort(target.Port());
        syslog.Send(datagram);
      } catch (const std::exception&) {
        target.SendFailed();
      }
    }
  }
  if (std::uint64_t dropped = target.TakeDropped(); dropped != 0) {
    LogInternal("forwarding to " + target.Host() + ":" + std::to_string(target.Port()) + ": " +
                std::to_string(dropped) + " messages dropped while its address was unknown");
  }
}

void THVSyslogDaemon::Forward(ForwardTarget& target, LineFormat* format, const MessageRecord& record) {
  if (target.PointsAtSelf()) return;
  if (target.Address().empty()) {
    // Waits for the name; the time stamp is the time it was meant to go.
    target.Hold(StampForForwarding(format, record));
    if (target.Unresolvable()) throw ETargetUnresolved(UnresolvedText(target));
    return;
  }
  syslog.SetHost(target.Address());
  syslog.SetPort(target.Port());
  try {
    syslog.Send(StampForForwarding(format, record));
  } catch (const EIdSocketError&) {
    // The name is asked again; the failure is reported as the rule's, and
    // the rules after this one still see the message.
    target.SendFailed();
    throw;
  }
}

void THVSyslogDaemon::Warn(const std::string& text) {
  try {
    ConsoleWriteStdErr("hvsyslogd: warning: " + text + "\r\n");
  } catch (const std::exception&) {
  }
  PostToSelf([this, text] { LogInternal(text); });
}

}  // namespace hv
