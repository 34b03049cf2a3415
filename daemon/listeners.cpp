// The daemon's TCP, TLS and local-socket listeners, and the listener options.
#include "daemon/listeners.h"

#include "daemon/hvsyslog.h"
#include "daemon/output_batch_scope.h"
#include "platform/errors.h"
#include "platform/tls_connection.h"
#include "syslog/IdSysLogServer.h"
#include "syslog/TcpFrameReader.h"
#include "util/HostPort.h"
#include "util/StrToInt.h"

namespace hv {

// Only "--unix", "--tcp" and "--tls" are told apart by name; every other option text is read as
// UDP, so the caller passes known options only. A path is taken as it stands, while the other
// transports go through the host and port tests below.
ListenerSpec ParseListenerOption(std::string_view option, std::string_view value) {
  ListenerSpec listener;
  const std::string quoted = std::string(option) + " \"" + std::string(value) + "\"";
  if (option == "--unix") {
    if (value.empty()) throw Exception("Invalid " + quoted + ": a path is needed");
    listener.transport = ListenerSpec::Transport::kUnix;
    listener.address.assign(value);
    return listener;
  }
  listener.transport = option == "--tcp"   ? ListenerSpec::Transport::kTcp
                       : option == "--tls" ? ListenerSpec::Transport::kTls
                                           : ListenerSpec::Transport::kUdp;
  // The colon is looked for in the raw value before any splitting, so a bare "514" is refused here
  // with the expected forms.
  if (value.find(':') == std::string_view::npos)
    throw Exception("Invalid " + quoted + ": expected [ADDR]:PORT, ADDR:PORT or :PORT");
  HostPortText split = SplitHostPort(value);
  if (split.port.empty())
    throw Exception("Invalid " + quoted + ": no port (an IPv6 address goes in brackets: [ADDR]:PORT)");
  std::optional<std::int32_t> port = StrToIntOpt(split.port);
  // The digit test refuses signs, blanks or prefixes, whatever StrToIntOpt itself accepts. The
  // range keeps the cast to 16 bits below exact: 65535 passes, 65536 does not. Port 0 passes too;
  // the system then picks the port when the listener opens.
  if (!port || *port < 0 || *port > 65535 || split.port.find_first_not_of("0123456789") != std::string::npos)
    throw Exception("Invalid " + quoted + ": the port must be a number from 0 to 65535");
  listener.address = split.host;
  listener.port = static_cast<std::uint16_t>(*port);
  return listener;
}

// Each call counts one event, also when it returns false, so call it exactly once per event. For
// events at 0, 10, 59 and 61 s it returns true, false, false, true, and the second report shows a
// count of 4. Events held back leave last_report alone, so a steady stream cannot put off the next
// report.
bool DaemonListeners::Counter::Due() {
  ++count;
  const auto now = std::chrono::steady_clock::now();
  // The flag marks the first event because the steady clock's epoch is unspecified: measured from
  // a default last_report, the first event could seem less than a minute old and go unreported.
  if (reported && now - last_report < std::chrono::minutes(1)) return false;
  reported = true;
  last_report = now;
  return true;
}

// Frames of one TCP connection, each handed over as one message from the peer.
class DaemonListeners::TcpReader : public TcpServer::Connection {
 public:
  // The binding is shared by all connections of one listener, while the peer's address and port
  // are the reader's own copies. The frame callback holds this, so a reader must stay at its
  // address.
  TcpReader(DaemonListeners& owner, TIdSocketHandle& binding, std::string peer_ip, std::uint16_t peer_port)
      : owner_(owner),
        binding_(binding),
        peer_ip_(std::move(peer_ip)),
        peer_port_(peer_port),
        // One byte more than a message: a longer frame reaches the receiver
        // too long, which cuts it on a character boundary and reports it.
        frames_([this](std::string_view message, bool) { Frame(message); },
                owner.daemon_.Settings.max_message_size + 1) {}

  // The frames of one read are one batch of the daemon's output.
  void OnData(std::string_view bytes) override {
    OutputBatchScope batch(owner_.daemon_);
    frames_.Feed(bytes);
  }
  void OnClose() override {
    // Finish needs the batch as well: a last message it hands over takes the same way through
    // Frame as those of a read.
    OutputBatchScope batch(owner_.daemon_);
    frames_.Finish();
  }
  std::uint64_t OpenFrame() const override { return frames_.OpenFrame(); }

 private:
  void Frame(std::string_view message) {
    // Set anew for every message, since another connection of the same listener may have left its
    // own peer in the shared binding since this one's last frame.
    binding_.SetPeerIP(peer_ip_);
    binding_.SetPeerPort(peer_port_);
    owner_.HandleMessage(message, binding_);
  }

  DaemonListeners& owner_;
  TIdSocketHandle& binding_;
  std::string peer_ip_;
  std::uint16_t peer_port_;
  TcpFrameReader frames_;
};

// A local datagram arrives without a sender address, so one fixed peer text is set here once and
// serves all local sockets.
DaemonListeners::DaemonListeners(THVSyslogDaemon& daemon, EventLoop& loop) : daemon_(daemon), loop_(loop) {
  local_binding_.SetPeerIP(kLocalSocketPeer);
}

// Closes the servers while the bindings used by their callbacks still exist. Members are destroyed
// in reverse order of declaration, so tcp_bindings_ goes before tcp_, and local_binding_ before
// local_.
DaemonListeners::~DaemonListeners() { Close(); }

// Stream frames and local datagrams both enter the receiver here. As nothing is thrown back, an
// error in one message does not break off the reader's Feed in the middle of a read.
void DaemonListeners::HandleMessage(std::string_view data, TIdSocketHandle& binding) {
  try {
    daemon_.syslogd.HandleDatagram(data, binding);
  } catch (...) {
    // As for a datagram: an error of one message has no further effect.
  }
}

bool DaemonListeners::AcceptTcpPeer(const std::string& peer_ip) const { return daemon_.HearsPeer(peer_ip); }

namespace {
// Whole seconds are shown as such, the rest in milliseconds: 30000 gives "30 s", 1500 gives "1500
// ms".
std::string DurationText(std::chrono::milliseconds value) {
  if (value.count() % 1000 == 0) return std::to_string(value.count() / 1000) + " s";
  return std::to_string(value.count()) + " ms";
}
}  // namespace

// Each kind at most once a minute, with its count since the start.
void DaemonListeners::ReportServerClose(TcpServer::CloseReason reason, const std::string& peer_ip) {
  // With an --allow list the refusal goes to the daemon's own report and is not counted here. The
  // "-r" text below is thus reached only when the list is empty.
  if (reason == TcpServer::CloseReason::kPeerNotAccepted && !daemon_.Settings.allowed_senders.Empty()) {
    daemon_.RefuseNotAllowed(peer_ip, true);
    return;
  }
  // The reason's value is the index, so a new reason needs a place within kCloseReasons. Separate
  // counters keep a flood of one kind from silencing the others.
  Counter& counter = server_closes_[static_cast<std::size_t>(reason)];
  if (!counter.Due()) return;
  std::string why;
  switch (reason) {
    case TcpServer::CloseReason::kPeerNotAccepted:
      why = ": remote messages are not accepted (-r)";
      break;
    case TcpServer::CloseReason::kPeerLimit:
      why = ": " + std::to_string(daemon_.Settings.max_tcp_per_host) +
            " connections from this address are open already (--max-tcp-per-host)";
      break;
    case TcpServer::CloseReason::kMadeRoom:
      why = " to make room for a new one: " + std::to_string(max_tcp_connections) +
            " connections were open and it was idle longest";
      break;
    case TcpServer::CloseReason::kFrameDeadline:
      why = ": a message begun was not ended within " + DurationText(tcp_frame_deadline);
      break;
    case TcpServer::CloseReason::kHandshakeDeadline:
      why = ": the TLS handshake did not end within " + DurationText(tls_handshake_deadline);
      break;
  }
  daemon_.LogInternal("TCP connection from " + peer_ip + " closed" + why + " (" + std::to_string(counter.count) +
                      " so far)");
}

// Runs before the server opens, so that the first connection already meets the limits and the
// sender test. Limits to be changed are set before Open, as main does with its test deadlines.
void DaemonListeners::ApplyGuards(TcpServer& server) {
  server.SetMaxConnections(max_tcp_connections);
  server.SetMaxPerPeer(daemon_.Settings.max_tcp_per_host);
  server.SetIdleTimeout(tcp_idle_timeout);
  server.SetFrameDeadline(tcp_frame_deadline);
  server.AcceptPeer = [this](const std::string& ip) { return AcceptTcpPeer(ip); };
  server.OnServerClose = [this](TcpServer::CloseReason reason, const std::string& ip) { ReportServerClose(reason, ip); };
}

// A server joins its list only after its own Open succeeded. If one raises, it is dropped, while
// those opened before it stay open until Close.
void DaemonListeners::Open(const std::vector<ListenerSpec>& specs) {
  for (const ListenerSpec& listener : specs) {
    if (listener.transport == ListenerSpec::Transport::kUnix) {
      auto server = std::make_unique<LocalDatagramServer>(listener.address, loop_);
      // As the UDP receiver: a datagram longer than a message is read cut.
      server->SetBufferSize(daemon_.Settings.max_message_size + 1);
      // The extra byte in the buffer size shows the receiver that a datagram was too long: with a
      // maximum of 2048, a longer one arrives as 2049 bytes.
      server->SetCutsLongDatagrams(true);
      server->OnDatagram = [this](std::string_view data) { HandleMessage(data, local_binding_); };
      server->OnBatchBegin = [this] { daemon_.BeginOutputBatch(); };
      server->OnBatchEnd = [this] { daemon_.FlushOutputs(); };
      server->Open();
      local_.push_back(std::move(server));
    } else if (listener.transport == ListenerSpec::Transport::kTcp) {
      auto server = std::make_unique<TcpServer>(listener.address, listener.port, loop_);
      auto binding = std::make_unique<TIdSocketHandle>(listener.address, listener.port);
      // The plain pointer stays valid after the unique_ptr moves into tcp_bindings_, and when that
      // vector grows, because the handle itself does not move.
      TIdSocketHandle* b = binding.get();
      ApplyGuards(*server);
      server->OnConnect = [this, b](const std::string& ip,
                                    std::uint16_t port) -> std::unique_ptr<TcpServer::Connection> {
        return std::make_unique<TcpReader>(*this, *b, ip, port);
      };
      server->Open();
      // Read back after opening: for port 0 only the server knows the number in use, and Counts
      // names the listener by it.
      binding->SetPort(server->Port());
      tcp_bindings_.push_back(std::move(binding));
      tcp_.push_back(std::move(server));
    } else if (listener.transport == ListenerSpec::Transport::kTls) {
      OpenTls(listener);
    }
  }
}

// A TLS listener: a TCP listener whose connections each wrap the reader a
// TCP connection has in a TLS session. The files are read once, at the
// first one; they cannot be used, start-up ends naming them.
void DaemonListeners::OpenTls(const ListenerSpec& listener) {
  if (!tls_context_) tls_context_ = TlsServerContext::Create(daemon_.Settings.tls);
  auto server = std::make_unique<TcpServer>(listener.address, listener.port, loop_);
  auto binding = std::make_unique<TIdSocketHandle>(listener.address, listener.port);
  TIdSocketHandle* b = binding.get();
  ApplyGuards(*server);
  server->SetHandshakeDeadline(tls_handshake_deadline);
  server->OnConnect = [this, b](const std::string& ip, std::uint16_t port) -> std::unique_ptr<TcpServer::Connection> {
    // The context is shared and the session is new for each connection. The failure callback
    // copies ip, since it can run long after the reference passed to OnConnect has ended.
    return std::make_unique<TlsConnection>(tls_context_->NewSession(), std::make_unique<TcpReader>(*this, *b, ip, port),
                                           [this, ip](const std::string& reason, bool after_handshake) {
                                             ReportTlsFailure(ip, reason, after_handshake);
                                           });
  };
  server->Open();
  binding->SetPort(server->Port());
  // TLS bindings share the list with the TCP ones, so Counts shows these listeners under "tcp:" as
  // well.
  tcp_bindings_.push_back(std::move(binding));
  tls_.push_back(std::move(server));
}

// Failed sessions, counted together and reported at most once a minute
// with the latest peer and reason.
void DaemonListeners::ReportTlsFailure(const std::string& peer_ip, const std::string& reason, bool after_handshake) {
  // Due also does the counting, so it comes first; the peer and reason of a failure it holds back
  // are not kept.
  if (!tls_failures_.Due()) return;
  daemon_.LogInternal(std::string(after_handshake ? "TLS connection from " : "TLS handshake with ") + peer_ip +
                      " failed: " + reason + " (" + std::to_string(tls_failures_.count) + " so far)");
}

// The servers stay in their lists, so the destructor closes them again after an earlier Close, and
// a server's Close has to bear that.
void DaemonListeners::Close() {
  for (auto& server : tcp_) server->Close();
  for (auto& server : tls_) server->Close();
  for (auto& server : local_) server->Close();
}

std::vector<std::string> DaemonListeners::SocketFolderWarnings() const {
  std::vector<std::string> warnings;
  for (const auto& server : local_) {
    const std::string folder = server->FolderOthersMayWrite();
    if (!folder.empty())
      warnings.push_back("the folder \"" + folder + "\" of the local socket " + server->Path() +
                         " may be written by other users, who can take the socket's path before the daemon "
                         "starts; use a folder of the daemon's own, such as /run/hvsyslogd");
  }
  return warnings;
}

std::vector<std::pair<std::string, ReceiveCounts>> DaemonListeners::Counts() const {
  std::vector<std::pair<std::string, ReceiveCounts>> counts;
  for (const auto& binding : tcp_bindings_)
    counts.emplace_back("tcp:" + JoinHostPort(binding->IP(), binding->Port()), binding->Counts);
  // Appears once any local socket is open, even with nothing received; all local sockets share
  // this one binding and its counts.
  if (!local_.empty()) counts.emplace_back("unix", local_binding_.Counts);
  return counts;
}

// Grouped by transport, not in the order of the options: a "--unix" given before a "--tcp" is
// still listed after it.
std::vector<std::string> DaemonListeners::ListeningLines() const {
  std::vector<std::string> lines;
  for (const auto& server : tcp_) lines.push_back(" Listening TCP port " + std::to_string(server->Port()));
  for (const auto& server : tls_) lines.push_back(" Listening TLS port " + std::to_string(server->Port()));
  for (const auto& server : local_) lines.push_back(" Listening socket " + server->Path());
  return lines;
}

}  // namespace hv
