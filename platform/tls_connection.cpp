// The TLS connection: ciphertext in, plain text to the wrapped reader,
// replies out; a failed session closes the connection once it is reported.
#include "platform/tls_connection.h"

namespace hv {

TlsConnection::TlsConnection(std::unique_ptr<TlsSession> session, std::unique_ptr<TcpServer::Connection> plain,
                             FailureEvent on_failure)
    : session_(std::move(session)), plain_(std::move(plain)), on_failure_(std::move(on_failure)) {}

void TlsConnection::OnData(std::string_view bytes) {
  if (failed_) return;
  // One pair of buffers for every connection (they are served one at a time
  // on the loop's thread), so that an idle connection holds none.
  static thread_local std::string plain, to_send;
  plain.clear();
  to_send.clear();
  const bool ok = session_->Receive(bytes, plain, to_send);
  if (!to_send.empty() && outlet_ != nullptr) outlet_->Send(to_send);
  // Text the session authenticated before a later record failed is the
  // peer's all the same; a refused peer's session gives none.
  if (!plain.empty()) plain_->OnData(plain);
  if (!ok) Fail(session_->Failure());
}

// A connection that ends during the handshake is no failure of its own: a
// peer that refuses the server says so in an alert first, and the server's
// own closes (deadline, room) are reported by the server.
void TlsConnection::OnClose() { plain_->OnClose(); }

void TlsConnection::Fail(const std::string& reason) {
  failed_ = true;
  if (on_failure_) on_failure_(reason, session_->HandshakeDone());
  if (outlet_ != nullptr) outlet_->RequestClose();
}

}  // namespace hv
