// A TCP server on the event loop: accepts clients on one local endpoint and
// hands the bytes of each connection, as they arrive, to a reader made for
// that connection. Bounds the number of connections and closes idle ones.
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
  // The reader of one connection: its bytes, then its end (closed by the
  // peer, broken, timed out or closed by the server).
  class Connection {
   public:
    virtual ~Connection() = default;
    virtual void OnData(std::string_view bytes) = 0;
    virtual void OnClose() = 0;
  };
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

  // Connections beyond this many are closed at once and counted.
  void SetMaxConnections(std::size_t value) { max_connections_ = value; }
  // A connection that sends nothing for this long is closed.
  void SetIdleTimeout(std::chrono::milliseconds value) { idle_timeout_ = value; }

  // Raises EIdCouldNotBindSocket (address and port in use) or EIdSocketError.
  void Open();
  // Closes the listening socket and every connection (each reader's OnClose runs).
  void Close();
  bool Active() const { return state_ != nullptr; }

  std::size_t ConnectionCount() const;
  std::uint64_t RefusedCount() const { return refused_; }

  ConnectionFactory OnConnect;
  // A connection refused because of the bound: the peer's address.
  std::function<void(const std::string& peer_ip)> OnRefused;

  struct State;

 private:
  friend struct State;
  EventLoop& loop_;
  std::string ip_;
  std::uint16_t port_;
  std::size_t max_connections_ = 1000;
  std::chrono::milliseconds idle_timeout_ = std::chrono::minutes(10);
  std::uint64_t refused_ = 0;
  std::shared_ptr<State> state_;
};

}  // namespace hv
