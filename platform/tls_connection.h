// A TCP connection that carries TLS: wraps the reader a plain connection
// would have, feeds the socket's bytes to a TLS session, hands the plain
// text to the wrapped reader and sends the session's replies back. The
// wrapped reader is the very one plain TCP uses, so framing, bounds and
// deadlines are the same on both.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/tcp_server.h"
#include "platform/tls.h"

namespace hv {

class TlsConnection : public TcpServer::Connection {
 public:
  // Called once when the session fails (the connection is then closed):
  // the TLS library's reason, and whether the handshake had ended.
  using FailureEvent = std::function<void(const std::string& reason, bool after_handshake)>;

  TlsConnection(std::unique_ptr<TlsSession> session, std::unique_ptr<TcpServer::Connection> plain,
                FailureEvent on_failure);

  void OnOpen(TcpServer::Outlet& outlet) override { outlet_ = &outlet; }
  void OnData(std::string_view bytes) override;
  void OnClose() override;
  std::uint64_t OpenFrame() const override { return plain_->OpenFrame(); }
  bool Handshaking() const override { return !session_->HandshakeDone(); }

 private:
  void Fail(const std::string& reason);

  std::unique_ptr<TlsSession> session_;
  std::unique_ptr<TcpServer::Connection> plain_;
  FailureEvent on_failure_;
  TcpServer::Outlet* outlet_ = nullptr;
  bool failed_ = false;
};

}  // namespace hv
