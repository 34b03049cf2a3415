// TCP forwarding targets of the daemon and their reports.
#include "daemon/tcp_forwarding.h"

#include "daemon/hvsyslog.h"
#include "util/HostPort.h"
#include "util/StrToInt.h"

namespace hv {

// Carries messages to the targets of rules whose action begins with "@@", over TCP or TLS. Forward
// finds or creates the target by its action text, puts the length in front of the message and
// hands it to Spill or to the sender. The sender's handlers bring drops and outages back to
// Report, which logs them and runs a timer while a count is still held back. Flush comes last: it
// waits for the queues and then detaches those handlers.
bool IsTcpForwardAction(std::string_view action) { return action.substr(0, 2) == "@@"; }

namespace {
constexpr std::string_view kTlsScheme = "tls://";
}  // namespace

bool IsTlsForwardAction(std::string_view action) {
  return IsTcpForwardAction(action) && action.substr(2, kTlsScheme.size()) == kTlsScheme;
}

bool ParseTcpForwardTarget(std::string_view action, std::string& host, int& port) {
  if (!IsTcpForwardAction(action)) return false;
  const bool tls = IsTlsForwardAction(action);
  HostPortText split = SplitHostPort(action.substr(2 + (tls ? kTlsScheme.size() : 0)));
  if (split.host.empty()) return false;
  host = split.host;
  // A port outside 1 to 65535 is not refused but replaced by the default: "@@h:70000" gives 514.
  std::optional<std::int32_t> value = StrToIntOpt(split.port);
  // RFC 5425 4.1: syslog over TLS has port 6514.
  port = value && *value > 0 && *value <= 65535 ? *value : (tls ? 6514 : 514);
  return true;
}

TcpForwarding::TcpForwarding(THVSyslogDaemon& daemon, EventLoop& loop)
    : daemon_(daemon), loop_(loop), report_timer_(loop), queue_timer_(loop) {
  report_timer_.OnTimer = [this] { CheckHeldBack(); };
  queue_timer_.OnTimer = [this] { EndBatch(); };
}

TcpForwarding::~TcpForwarding() = default;

// Can create the target as a side effect; null when the action gives none.
TcpSender* TcpForwarding::SenderFor(std::string_view action) {
  Target* target = TargetFor(action);
  return target ? target->sender.get() : nullptr;
}

TcpForwarding::Target* TcpForwarding::TargetFor(std::string_view action) {
  auto it = targets_.find(action);
  if (it != targets_.end()) return &it->second;
  std::string host;
  int port = 0;
  if (!ParseTcpForwardTarget(action, host, port)) return nullptr;
  // Never in the clear: a TLS rule without its context sends nothing.
  const bool tls = IsTlsForwardAction(action);
  std::shared_ptr<TlsClientContext> context;
  if (tls) {
    const std::string key = TlsPinKey(host);
    // A host with pins needs the context stored under its own key; the others share one. When it
    // is missing nothing is stored, so the next message tries again.
    auto found = tls_.find(daemon_.Settings.tls_server_pins.count(key) != 0 ? key : std::string());
    if (found == tls_.end()) return nullptr;
    context = found->second;
  }
  // Inserted only after the last null return, so a refused action leaves no entry. The handlers
  // below keep pointers to this entry and its reports, which must therefore stay in place while
  // the sender can call them.
  Target& target = targets_[std::string(action)];
  target.sender = std::make_unique<TcpSender>(host, static_cast<std::uint16_t>(port), max_queue, loop_);
  TcpSender* sender = target.sender.get();
  if (tls) sender->UseTls(std::move(context));
  sender->SetRetryPauses(first_retry, longest_retry);
  target.reports = std::make_unique<TcpForwardReports>(
      (tls ? "TLS forwarding to " : "TCP forwarding to ") + sender->Target(),
      std::to_string(max_queue) + " messages (" + std::to_string(max_queue_bytes) + " bytes)" +
          (queue_dir.empty() ? "" : " in memory and " + std::to_string(queue_max_bytes) + " bytes on disk"));
  sender->SetMaxBytes(max_queue_bytes);
  TcpForwardReports* reports = target.reports.get();
  // Reports run as handlers of their own, never inside a walk over the rules.
  Target* where = &target;
  sender->OnStateChange = [this, where, reports](const std::string& what) {
    const auto now = daemon_.ReportClock();
    // An empty text means the connection is back; otherwise it is the reason of the suspend.
    if (what.empty()) {
      Report(reports->Resumed(where->sender->Queued(), where->Dropped(), now));
      Feed(*where);
    } else {
      Report(reports->Suspended(what, where->Dropped(), now));
    }
  };
  // A target that is one of the daemon's own TCP listeners would get every
  // message back without end: its rules are not carried out.
  const auto transport = tls ? ListenerSpec::Transport::kTls : ListenerSpec::Transport::kTcp;
  sender->RefuseAddress = [this, transport](const std::string& ip, std::uint16_t target_port) {
    return daemon_.IsOwnEndpoint(transport, ip, target_port, daemon_.OwnAddress());
  };
  // The action is copied because the view's text may be gone when the handler runs. Several rules
  // can share one target, and each is warned under its own line.
  sender->OnRefused = [this, action = std::string(action)](const std::string& endpoint) {
    for (const auto& rule : daemon_.Rules)
      if (rule->ActionText == action) daemon_.WarnSelfForward(rule->Line, endpoint);
  };
  // The daemon's report clock limits the reports: a report that is
  // forwarded to the full target must not make the next one.
  sender->OnDropped = [this, where, reports](std::uint64_t) {
    // The handler's argument is ignored: the reports work on running totals.
    Report(reports->Dropped(where->Dropped(), daemon_.ReportClock()));
  };
  if (!queue_dir.empty()) OpenDiskQueue(target, action);
  return &target;
}

// Also called with no report, just to bring the timer in line: it runs exactly while some target
// has a count waiting.
void TcpForwarding::Report(const std::optional<std::string>& report) {
  if (report) daemon_.LogInternal(*report);
  bool pending = false;
  for (auto& [action, target] : targets_) pending = pending || target.reports->Pending(target.Dropped());
  // Enabling restarts the countdown: a timer already running is left alone.
  if (pending != report_timer_.Enabled()) {
    report_timer_.SetInterval(static_cast<std::uint32_t>(report_check.count()));
    report_timer_.SetEnabled(pending);
  }
}

void TcpForwarding::CheckHeldBack() {
  const auto now = daemon_.ReportClock();
  for (auto& [action, target] : targets_)
    if (auto report = target.reports->Overdue(!target.sender->Connected(), target.Dropped(), now))
      daemon_.LogInternal(*report);
  Report(std::nullopt);
}

void TcpForwarding::Forward(std::string_view action, std::string_view wire) {
  Target* target = TargetFor(action);
  if (target == nullptr) return;
  // The byte count and a blank mark where each message ends in the stream: "hello" goes out as "5
  // hello".
  frame_ = std::to_string(wire.size());
  frame_ += ' ';
  frame_.append(wire);
  if (!Spill(*target, frame_)) target->sender->Send(frame_);
}

std::uint64_t TcpForwarding::Flush(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto pending = [this] {
    std::uint64_t n = 0;
    // Disk records count as pending while waiting, but the returned number covers only what the
    // senders still hold in memory.
    for (auto& [action, target] : targets_) n += target.sender->Queued() + (target.disk ? target.disk->Records() : 0);
    return n;
  };
  while (pending() > 0 && std::chrono::steady_clock::now() < deadline) loop_.RunFor(std::chrono::milliseconds(10));
  std::uint64_t unsent = 0;
  report_timer_.SetEnabled(false);
  queue_timer_.SetEnabled(false);
  for (auto& [action, target] : targets_) {
    if (target.disk) SaveToDisk(target);
    const std::size_t queued = target.sender->Queued();
    unsent += queued;
    // Detached so that a late event logs nothing after the exit report.
    target.sender->OnStateChange = nullptr;
    target.sender->OnDropped = nullptr;
    target.sender->OnWritten = nullptr;
    if (auto report = target.reports->AtExit(queued, target.Dropped())) daemon_.LogInternal(*report);
  }
  return unsent;
}

}  // namespace hv
