// The daemon's listeners besides the UDP receiver: TCP (RFC 6587 framing),
// TLS (RFC 5425: the same framing inside TLS) and the local datagram socket. Every one hands the bytes of one message
// and its sender's address text to the receiver's HandleDatagram, so that
// reading, the duplicate test, the filter and the rules never know the
// transport.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/event_loop.h"
#include "platform/local_datagram_server.h"
#include "platform/tcp_server.h"
#include "platform/tls.h"
#include "platform/udp_server.h"

namespace hv {

class THVSyslogDaemon;

// One --udp, --tcp, --tls or --unix option.
struct ListenerSpec {
  enum class Transport { kUdp, kTcp, kTls, kUnix };
  Transport transport = Transport::kUdp;
  std::string address;  // IP text, empty for every local address; the path for kUnix
  std::uint16_t port = 0;
};

// "--udp"/"--tcp"/"--tls" with "[ADDR]:PORT", "ADDR:PORT" or ":PORT", or "--unix"
// with a path. Raises Exception naming the option and the value at fault.
ListenerSpec ParseListenerOption(std::string_view option, std::string_view value);

class DaemonListeners {
 public:
  DaemonListeners(THVSyslogDaemon& daemon, EventLoop& loop);
  ~DaemonListeners();
  DaemonListeners(const DaemonListeners&) = delete;
  DaemonListeners& operator=(const DaemonListeners&) = delete;

  // Opens the TCP, TLS and local listeners among specs (UDP ones are the
  // receiver's bindings). Raises like the receiver's activation, and
  // Exception when the TLS files cannot be used.
  void Open(const std::vector<ListenerSpec>& specs);
  void Close();

  // A warning for each local socket in a folder that other users may write.
  std::vector<std::string> SocketFolderWarnings() const;

  // " Listening TCP port N" / " Listening TLS port N" / " Listening socket
  // PATH" for each, in order.
  std::vector<std::string> ListeningLines() const;
  const std::vector<std::unique_ptr<TcpServer>>& TcpServers() const { return tcp_; }
  // What each TCP listener ("tcp:ADDR:PORT") and the local sockets
  // together ("unix") received, for the counters.
  std::vector<std::pair<std::string, ReceiveCounts>> Counts() const;
  const std::vector<std::unique_ptr<TcpServer>>& TlsServers() const { return tls_; }

  // Limits of every TCP listener (for tests; defaults 1000 connections, 10
  // minutes idle, 30 s to end a frame begun). The per-address bound is the
  // daemon's setting --max-tcp-per-host.
  std::size_t max_tcp_connections = 1000;
  std::chrono::milliseconds tcp_idle_timeout = std::chrono::minutes(10);
  std::chrono::milliseconds tcp_frame_deadline = std::chrono::seconds(30);
  // Time a TLS client has to end its handshake.
  std::chrono::milliseconds tls_handshake_deadline = std::chrono::seconds(10);

 private:
  class TcpReader;
  // The bounds, the sender test (--allow, -r) and the reports of closes that
  // every stream listener shares (TCP and TLS); set before the server opens.
  void ApplyGuards(TcpServer& server);
  void OpenTls(const ListenerSpec& listener);
  void ReportTlsFailure(const std::string& peer_ip, const std::string& reason, bool after_handshake);
  void HandleMessage(std::string_view data, TIdSocketHandle& binding);
  // Whether a TCP peer may connect (THVSyslogDaemon::HearsPeer): the test of
  // every TCP listener's AcceptPeer, made before any reader exists.
  bool AcceptTcpPeer(const std::string& peer_ip) const;
  void ReportServerClose(TcpServer::CloseReason reason, const std::string& peer_ip);
  // Counted events reported as internal messages: the first at once, then at
  // most one a minute with the count so far.
  struct Counter {
    std::uint64_t count = 0;
    std::chrono::steady_clock::time_point last_report{};
    bool reported = false;
    bool Due();
  };

  THVSyslogDaemon& daemon_;
  EventLoop& loop_;
  std::vector<std::unique_ptr<TcpServer>> tcp_;
  std::vector<std::unique_ptr<TIdSocketHandle>> tcp_bindings_;
  // Made at the first --tls listener; outlives the servers' sessions.
  std::unique_ptr<TlsServerContext> tls_context_;
  std::vector<std::unique_ptr<TcpServer>> tls_;
  std::vector<std::unique_ptr<LocalDatagramServer>> local_;
  TIdSocketHandle local_binding_;
  Counter server_closes_[TcpServer::kCloseReasons];  // by TcpServer::CloseReason
  Counter tls_failures_;
};

}  // namespace hv
