// Taking connections from an Asio acceptor, for the TCP and HTTP servers:
// each accepted socket goes to `admit` and the next accept is armed before
// it; a failed accept (out of descriptors, a connection reset before it was
// taken) tries again after a short pause instead of spinning. State is the
// server's shared state: its `acceptor`, a `retry` timer and `open`.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <system_error>
#include <utility>

namespace hv {

template <class State, class Admit>
void AcceptConnections(const std::shared_ptr<State>& state, Admit admit) {
  state->acceptor.async_accept([weak = std::weak_ptr<State>(state), admit](const std::error_code& ec,
                                                                          asio::ip::tcp::socket socket) {
    auto s = weak.lock();
    if (!s || !s->open || ec == asio::error::operation_aborted) return;
    if (ec) {
      s->retry.expires_after(std::chrono::milliseconds(100));
      s->retry.async_wait([weak, admit](const std::error_code& e) {
        auto s2 = weak.lock();
        if (s2 && s2->open && !e) AcceptConnections(s2, admit);
      });
      return;
    }
    AcceptConnections(s, admit);
    admit(s, std::move(socket));
  });
}

}  // namespace hv
