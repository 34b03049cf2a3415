// A TCP server on the event loop: accepts clients on one local endpoint and
// hands the bytes of each connection, as they arrive, to a reader made for
// that connection. Guards its connection table against senders that would
// hold it: peers the owner does not accept, too many connections from one
// address, frames left open past a deadline; a full table makes room by
// closing the connection idle longest. Idle connections are closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/event_loop.h"

namespace hv {

class TcpServer {
 public:
  // What a reader may do with its connection besides reading: send bytes
  // back (a protocol's handshake replies), written at once or as the socket
  // takes them, and ask for the connection to be closed, which happens when
  // the current OnData returns.
  class Outlet {
   public:
    virtual void Send(std::string_view bytes) = 0;
    virtual void RequestClose() = 0;

   protected:
    ~Outlet() = default;
  };
  // The reader of one connection: its bytes, then its end (closed by the
  // peer, broken, timed out or closed by the server).
  class Connection {
   public:
    virtual ~Connection() = default;
    // Once admitted, before any bytes: the outlet lives as long as the connection.
    virtual void OnOpen(Outlet& /*outlet*/) {}
    virtual void OnData(std::string_view bytes) = 0;
    virtual void OnClose() = 0;
    // The frame the reader holds in part: a number that differs for every
    // frame begun, 0 between frames. Asked after each read; a frame held
    // past the frame deadline closes the connection.
    virtual std::uint64_t OpenFrame() const { return 0; }
    // Whether the connection is still in its opening handshake; one that is
    // past the handshake deadline is closed.
    virtual bool Handshaking() const { return false; }
  };
  // Why the server closed a connection of its own accord.
  enum class CloseReason {
    kPeerNotAccepted,  // AcceptPeer said no; closed before any reader was made
    kPeerLimit,        // the peer's address already had the most connections allowed
    kMadeRoom,         // the table was full: the connection idle longest gave way
    kFrameDeadline,    // a frame begun was not ended in time
    kHandshakeDeadline,  // the reader's handshake did not end in time
  };
  static constexpr std::size_t kCloseReasons = 5;
  using ConnectionFactory =
      std::function<std::unique_ptr<Connection>(const std::string& peer_ip, std::uint16_t peer_port)>;

  // ip: IPv4 or IPv6 text; empty takes every local address (both families,
  // IPv4 alone on a host without IPv6).
  TcpServer(std::string ip, std::uint16_t port, EventLoop& loop = MainLoop());
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  const std::string& IP() const { return ip_; }
  // After Open, the port actually bound.
  std::uint16_t Port() const { return port_; }

  // At most this many connections: a new one closes the connection that
  // has read nothing for the longest time, so a new sender always gets in.
  void SetMaxConnections(std::size_t value) { max_connections_ = value; }
  // At most this many connections from one peer address (0: no bound); a
  // new one beyond it is closed.
  void SetMaxPerPeer(std::size_t value) { max_per_peer_ = value; }
  // A connection that sends nothing for this long is closed.
  void SetIdleTimeout(std::chrono::milliseconds value) { idle_timeout_ = value; }
  // A connection that holds part of a frame for this long is closed (0: never).
  void SetFrameDeadline(std::chrono::milliseconds value) { frame_deadline_ = value; }
  // A connection whose reader is still Handshaking this long after it was
  // admitted is closed (0: never).
  void SetHandshakeDeadline(std::chrono::milliseconds value) { handshake_deadline_ = value; }

  // Raises EIdCouldNotBindSocket (address and port in use) or EIdSocketError.
  void Open();
  // Closes the listening socket and every connection (each reader's OnClose runs).
  void Close();
  bool Active() const { return state_ != nullptr; }

  std::size_t ConnectionCount() const;
  // Connections closed for this reason since Open.
  std::uint64_t ClosedCount(CloseReason reason) const { return closed_[static_cast<std::size_t>(reason)]; }

  ConnectionFactory OnConnect;
  // Asked first for every new connection; false closes it at once. Empty:
  // every peer is accepted.
  std::function<bool(const std::string& peer_ip)> AcceptPeer;
  // A connection the server closed, after it is closed: why, and its peer.
  std::function<void(CloseReason reason, const std::string& peer_ip)> OnServerClose;

  struct State;

 private:
  friend struct State;
  EventLoop& loop_;
  std::string ip_;
  std::uint16_t port_;
  void CountClose(CloseReason reason, const std::string& peer_ip);

  std::size_t max_connections_ = 1000;
  std::size_t max_per_peer_ = 0;
  std::chrono::milliseconds idle_timeout_ = std::chrono::minutes(10);
  std::chrono::milliseconds frame_deadline_ = std::chrono::seconds(30);
  std::chrono::milliseconds handshake_deadline_ = std::chrono::seconds(10);
  std::uint64_t closed_[kCloseReasons] = {};
  std::shared_ptr<State> state_;
};

}  // namespace hv
