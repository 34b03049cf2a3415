// The daemon object's frame: creation, destruction, the debug log, the mark
// interval, the command line and the banner.
#include "daemon/hvsyslog.h"

#include <cstdio>

#include "daemon/options.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/resolver.h"
#include "util/HostPort.h"
#include "util/StrToInt.h"
#include "util/Utils.h"

namespace hv {

THVSyslogDaemon* HVSyslogDaemon = nullptr;

namespace {}  // namespace

DaemonServices DaemonServices::System() {
  return DaemonServices{[](const std::string& address) { return ReverseLookup(address); },
                        [] { return LocalHostAddress(); },
                        [](const std::string& host) { return ResolveHostAddress(host); }};
}

THVSyslogDaemon::THVSyslogDaemon(EventLoop& loop, DaemonServices services)
    : syslogd(loop),
      Timer(loop),
      RepeatTimer(loop),
      loop_(loop),
      services_(std::move(services)),
      name_wait_timer_(loop),
      target_timer_(loop),
      other_listeners_(std::make_unique<DaemonListeners>(*this, loop)),
      tcp_forwarding_(std::make_unique<TcpForwarding>(*this, loop)),
      // Reports run as handlers of their own, never inside a walk over the rules.
      jetstream_(std::make_unique<JetStreamTargets>(
          loop, [this](const std::string& text) { PostToSelf([this, text] { LogInternal(text); }); })),
      rate_report_timer_(loop),
      stats_timer_(loop) {
  rate_report_timer_.SetInterval(1000);
  rate_report_timer_.OnTimer = [this] { SweepRateLimit(); };
  name_wait_timer_.SetInterval(100);
  name_wait_timer_.OnTimer = [this] { FallBackOverdueSenders(std::chrono::steady_clock::now()); };
  target_timer_.SetInterval(1000);
  target_timer_.OnTimer = [this] { ResolveDueTargets(ForwardTarget::Clock::now()); };
  syslogd.SetBroadcastEnabled(true);
  syslogd.OnSyslog = [this](TIdSyslogServer&, TIdSysLogMessage& message, TIdSocketHandle& binding) {
    const bool cut = message.ReadCut();  // the message is not to be read after routing
    senders_.Count(binding.PeerIP(), NowUnixMilliseconds());
    syslogdSyslog(message, binding);
    if (cut) ReportCut(binding.PeerIP());
  };
  SetMaxMessageSize(kDefaultMaxMessageSize);
  Timer.SetEnabled(false);
  Timer.SetInterval(1200000);
  Timer.OnTimer = [this] { TimerTimer(); };
  RepeatTimer.SetEnabled(false);
  RepeatTimer.SetInterval(30000);
  RepeatTimer.OnTimer = [this] {
    FlushOutputs();  // the lines held so far come before the count
    FlushRepeats();
  };
  syslogd.OnBatchBegin = [this] { BeginOutputBatch(); };
  // Per-message file lines stay held while more datagrams wait.
  syslogd.OnBatchEnd = [this] { EndReceiveBatch(true); };
  syslogd.OnInputDry = [this] { EndReceiveBatch(false); };
  own_tag_ = "hvsyslogd[" + std::to_string(CurrentProcessId()) + "]:";

  try {
    DataModuleCreate();
  } catch (const std::exception& e) {
    // The rest of the creation is skipped and start-up goes on; the daemon's
    // own messages then carry whatever identity the working message has.
    try {
      ConsoleWriteStdErr(std::string("hvsyslogd: ") + e.what() + "\r\n");
    } catch (const std::exception&) {
    }
  }
  own_hostname_ = SysLogMessage.Hostname();
}

THVSyslogDaemon::~THVSyslogDaemon() {
  *alive_ = false;
  DeactivateListeners();
  FlushOutputs();
  DataModuleDestroy();
}

void THVSyslogDaemon::PostToSelf(std::function<void()> handler) {
  loop_.Post([alive = std::weak_ptr<bool>(alive_), handler = std::move(handler)] {
    if (auto still = alive.lock(); still && *still) handler();
  });
}

void THVSyslogDaemon::DataModuleCreate() {
  DebugMode = false;
  // Month names are always the English ones of the line format; logged lines
  // never use the locale's.
  LocalHosts.clear();
  StripDomains.clear();
  Messenger = std::make_unique<TNetSend>();
  HostCache.clear();
  Rules.clear();
  StopRuleList.Clear();
  EventLog.reset();
  if (IsWindowsNT()) {
    EventLog = std::make_unique<TEventLogWriter>();
    EventLog->SetApplicationName("hvsyslog");
    EventLog->SetRegisterApplication(true);
    EventLog->SetIncludeUserName(true);
  }
  TimestampFormat = "mmm dd hh:nn:ss";
  AcceptRemote = false;
  ForwardEnabled = false;
  SetMarkInterval(1200000);

  SysLogMessage.SetFacility(sfSysLogInternal);
  SysLogMessage.SetSeverity(slInformational);
  std::string own_name;
  try {
    const std::string local_address = services_.local_address();
    HostCache.Pin(local_address);
    own_address_ = local_address;
    own_name = ResolveHostName(local_address);
  } catch (const EIdSocketError&) {
    // The own name has no address: the daemon still starts, under the
    // machine's short name.
    own_name = LocalShortNameOrLocalhost();
  }
  SysLogMessage.SetHostname(own_name);
  own_hostname_ = SysLogMessage.Hostname();
  int pid = CurrentProcessId();
  SysLogMessage.Msg().SetProcess("hvsyslogd");
  SysLogMessage.Msg().SetPIDAvailable(true);
  SysLogMessage.Msg().SetPID(pid);
}

void THVSyslogDaemon::DataModuleDestroy() {
  FlushOutputs();  // held lines name the rules about to go
  LocalHosts.clear();
  StripDomains.clear();
  Messenger.reset();
  EventLog.reset();
  HostCache.clear();
  Rules.clear();
  StopRuleList.Clear();
}

void THVSyslogDaemon::WriteDebug(std::string_view text) {
  if (!DebugMode) return;
  DateTime now = NowLocal();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d : ", now.year, now.month, now.day, now.hour,
                now.minute, now.second);
  std::string line = stamp;
  // The received bytes are escaped as in the log files: a line break in a
  // datagram cannot forge a debug line.
  AppendEscaped(line, text);
  line += Settings.line_end;
  try {
    AppendToFile("debug.log", line);
  } catch (const std::exception& e) {
    // Reported once per spell of failures, after the message in hand has
    // been routed; the message itself is never lost to debug.log.
    if (!debug_log_failing_) reports_.Queue(nullptr, e.what());
    debug_log_failing_ = true;
    return;
  }
  debug_log_failing_ = false;
}

void THVSyslogDaemon::SetMarkInterval(std::int32_t milliseconds) {
  MarkInterval = milliseconds;
  Timer.SetEnabled(false);
  Timer.SetInterval(static_cast<std::uint32_t>(milliseconds));
  Timer.SetEnabled(milliseconds != 0);
}

void THVSyslogDaemon::SetMaxMessageSize(std::size_t bytes) {
  Settings.max_message_size = bytes;
  syslogd.SetMaxMessageLength(bytes);
  // One byte more than the longest message kept: a datagram that fills the
  // buffer is known to be longer, and is handed over cut instead of dropped.
  syslogd.SetBufferSize(bytes + 1);
  syslogd.SetCutsLongDatagrams(true);
  SysLogMessage.SetMaxLength(bytes);
  PrevSysLogMessage.SetMaxLength(bytes);
  waited_.SetMaxLength(bytes);
}

void THVSyslogDaemon::ReportCut(const std::string& sender) {
  if (auto report = cuts_.Cut(sender, Settings.max_message_size, MessageCuts::Clock::now())) LogInternal(*report);
}

void THVSyslogDaemon::ActivateListeners() {
  if (!DefaultUdpPort()) {
    syslogd.Bindings().clear();
    for (const ListenerSpec& listener : ListenerSpecs)
      if (listener.transport == ListenerSpec::Transport::kUdp)
        syslogd.Bindings().emplace_back(listener.address, listener.port);
  }
  if (!Settings.allowed_senders.Empty()) {
    // Dropped before the datagram is read; once per sender of a burst.
    syslogd.AcceptPeer = [this](std::string_view peer) { return HearsPeer(peer); };
    syslogd.OnPeerRefused = [this](std::string_view peer) { RefuseNotAllowed(peer, false); };
  }
  // Without any UDP listener option the receiver stays closed: empty
  // bindings would mean the default port. --nats-in is a listener option.
  if (DefaultUdpPort() || !syslogd.Bindings().empty()) syslogd.SetActive(true);
  other_listeners_->Open(ListenerSpecs);
  OpenNatsIn();
  for (const std::string& warning : other_listeners_->SocketFolderWarnings()) Warn(warning);
  OpenViews();
}

void THVSyslogDaemon::DeactivateListeners() {
  syslogd.SetActive(false);
  other_listeners_->Close();
  CloseNatsIn();
  if (http_view_) http_view_->Close();
  stats_timer_.SetEnabled(false);
}

std::vector<std::string> THVSyslogDaemon::ListeningLines() const {
  std::vector<std::string> lines;
  if (DefaultUdpPort()) {
    lines.push_back(" Listening port " + std::to_string(syslogd.DefaultPort()));
  } else {
    for (const TIdSocketHandle& binding : syslogd.Bindings())
      lines.push_back(" Listening port " + std::to_string(binding.Port()));
  }
  for (std::string& line : other_listeners_->ListeningLines()) lines.push_back(std::move(line));
  for (const auto& listener : nats_in_) lines.push_back(" Reading " + listener->Spec().Name());
  if (http_view_) {
    const HttpServer& server = http_view_->Server();
    lines.push_back(std::string(server.Tls() ? " Listening HTTPS " : " Listening HTTP ") +
                    JoinHostPort(server.IP(), server.Port()));
  }
  return lines;
}

void ParseCommandLine(THVSyslogDaemon& daemon, const std::vector<std::string>& args) {
  ApplyCommandLine(daemon, ReadCommandLine(args));
}

std::string BannerText() {
  const std::string program = OwnProgramPath();
  return FileProductName(program) + " ver." + FileProductVersion(program) + "\r\n" + kMakerLine;
}

}  // namespace hv
