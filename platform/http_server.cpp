// The HTTP server over Asio: one acceptor; per connection a growing request
// buffer, a deadline timer for the head, and the bytes not yet taken by its
// socket. Sockets do not block: what is sent (a reply, a stream's events,
// a TLS handshake) is written straight into the socket as far as it takes
// it, and only the rest waits for it to become writable. A stream gathers
// what is sent to it and writes it at FlushStreams once it holds
// stream_write_bytes, or on the loop's next turn, so that a flood of
// messages is a few large writes (and TLS records).
#include "platform/http_server.h"

#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <list>
#include <map>

#include "platform/accept_loop.h"
#include "platform/asio_access.h"
#include "platform/errors.h"
#include "platform/socket_address.h"
#include "platform/system_error.h"

namespace hv {

struct HttpServer::State {
  struct Client {
    Client(asio::io_context& io, asio::ip::tcp::socket s) : socket(std::move(s)), deadline(io) {}
    asio::ip::tcp::socket socket;
    asio::steady_timer deadline;
    std::string peer_ip;
    std::string request;
    std::string pending;       // to write; its first `written` bytes are taken
    std::size_t written = 0;   // (erased only now and then: no copy per write)
    std::string plain;         // a TLS stream's bytes not yet encrypted
    std::unique_ptr<TlsSession> tls;
    char chunk[16384];
    bool closed = false;
    bool waiting = false;        // for the socket to become writable
    bool close_when_written = false;  // a reply: the connection ends after it
    std::uint64_t stream_id = 0;
    std::list<std::shared_ptr<Client>>::iterator position;
  };

  State(asio::io_context& io_context, HttpServer& owner)
      : io(io_context), acceptor(io_context), retry(io_context), server(&owner) {}

  asio::io_context& io;
  asio::ip::tcp::acceptor acceptor;
  asio::steady_timer retry;  // after a failed accept (out of descriptors)
  HttpServer* server;
  std::list<std::shared_ptr<Client>> clients;  // oldest first; streams not among them
  std::map<std::uint64_t, std::shared_ptr<Client>> streams;
  std::uint64_t last_stream_id = 0;
  std::shared_ptr<Client> current;  // the client whose OnRequest runs
  bool flush_posted = false;
  bool open = true;

  static void Accept(const std::shared_ptr<State>& state);
  static void Read(const std::shared_ptr<State>& state, const std::shared_ptr<Client>& client);
  static void OnHead(const std::shared_ptr<State>& state, const std::shared_ptr<Client>& client, std::string_view bytes);
  // The plain text of what was read; false when the TLS session failed
  // (the connection is then closed once its alert is written).
  static bool Decrypt(const std::shared_ptr<State>& state, const std::shared_ptr<Client>& client,
                      std::string_view bytes, std::string& plain);
  static bool Seal(State& state, Client& client, std::string_view plain);
  static void Reply(const std::shared_ptr<State>& state, const std::shared_ptr<Client>& client, std::string reply);
  static void WriteStream(const std::shared_ptr<State>& state, const std::shared_ptr<Client>& client);
  // Writes the streams that hold at least `least` bytes.
  static void FlushAll(const std::shared_ptr<State>& state, std::size_t least = 1);
  static void Drain(const std::shared_ptr<State>& state, const std::shared_ptr<Client>& client);
  static void CloseClient(State& state, const std::shared_ptr<Client>& client, bool tell = false);
};

HttpServer::HttpServer(std::string ip, std::uint16_t port, EventLoop& loop)
    : loop_(loop), ip_(std::move(ip)), port_(port) {}

HttpServer::~HttpServer() { Close(); }

std::size_t HttpServer::ConnectionCount() const { return state_ ? state_->clients.size() : 0; }
std::size_t HttpServer::StreamCount() const { return state_ ? state_->streams.size() : 0; }

std::uint64_t HttpServer::KeepAsStream() {
  if (!state_ || !state_->current) return 0;
  const std::shared_ptr<State::Client>& client = state_->current;
  if (client->stream_id != 0) return client->stream_id;
  client->stream_id = ++state_->last_stream_id;
  state_->clients.erase(client->position);
  state_->streams.emplace(client->stream_id, client);
  // The socket's own buffer is left to the system: a fixed size would turn
  // off its tuning, which grows the buffer of a client that keeps up to
  // what its rate needs (and leaves little to one that stops reading).
  return client->stream_id;
}

void HttpServer::FlushStreams(bool all) {
  if (state_) State::FlushAll(state_, all ? 1 : stream_write_bytes);
}

bool HttpServer::Send(std::uint64_t stream, std::string_view bytes) {
  if (!state_) return false;
  const auto found = state_->streams.find(stream);
  if (found == state_->streams.end()) return false;
  const std::shared_ptr<State::Client> client = found->second;
  if (client->pending.size() - client->written + client->plain.size() + bytes.size() > max_stream_buffer) {
    State::CloseClient(*state_, client);
    return false;
  }
  (client->tls ? client->plain : client->pending).append(bytes);
  // Bytes sent outside a receive batch go out on the loop's next turn.
  if (!state_->flush_posted) {
    state_->flush_posted = true;
    asio::post(state_->io, [weak = std::weak_ptr<State>(state_)] {
      if (auto s = weak.lock()) State::FlushAll(s);
    });
  }
  return true;
}

void HttpServer::Open() {
  if (state_) return;
  auto state = std::make_shared<State>(IoContextOf(loop_), *this);
  const std::string endpoint = EndpointText(ip_, port_);
  std::error_code ec;
  const asio::ip::address address = asio::ip::make_address(ip_, ec);
  if (ec) RaiseSocketError("Invalid local address \"" + ip_ + "\"", ec);
  asio::ip::tcp::acceptor& acceptor = state->acceptor;
  acceptor.open(address.is_v6() ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), ec);
  if (ec) RaiseSocketError("Could not open a TCP socket for HTTP " + endpoint, ec);
  if (address.is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
#ifndef _WIN32
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
#endif
  acceptor.bind(asio::ip::tcp::endpoint(address, port_), ec);
  if (ec == asio::error::address_in_use)
    throw EIdCouldNotBindSocket("Could not bind socket. Address and port are already in use.");
  if (ec) RaiseSocketError("Could not bind socket to HTTP " + endpoint, ec);
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) RaiseSocketError("Could not listen on HTTP " + endpoint, ec);
  const auto local = acceptor.local_endpoint(ec);
  if (!ec) port_ = local.port();
  state_ = state;
  State::Accept(state_);
}

void HttpServer::Close() {
  if (!state_) return;
  auto state = state_;
  state->open = false;
  std::error_code ignored;
  state->acceptor.close(ignored);
  state->retry.cancel();
  while (!state->clients.empty()) State::CloseClient(*state, state->clients.front());
  while (!state->streams.empty()) State::CloseClient(*state, state->streams.begin()->second);
  state_.reset();
}

void HttpServer::State::Accept(const std::shared_ptr<State>& state) {
  AcceptConnections(state, [](const std::shared_ptr<State>& s, asio::ip::tcp::socket socket) {
    const std::weak_ptr<State> weak = s;
    HttpServer& server = *s->server;
    if (s->clients.size() >= server.max_connections && !s->clients.empty()) CloseClient(*s, s->clients.front());
    auto client = std::make_shared<Client>(s->io, std::move(socket));
    std::error_code peer_ec;
    client->socket.non_blocking(true, peer_ec);
    if (server.tls_ != nullptr) client->tls = server.tls_->NewSession();
    const auto peer = client->socket.remote_endpoint(peer_ec);
    if (!peer_ec) client->peer_ip = AddressText(peer.address());
    s->clients.push_back(client);
    client->position = std::prev(s->clients.end());
    client->deadline.expires_after(server.header_deadline);
    client->deadline.async_wait([weak, c = std::weak_ptr<Client>(client)](const std::error_code& e) {
      auto s2 = weak.lock();
      auto c2 = c.lock();
      if (!e && s2 && c2) CloseClient(*s2, c2);
    });
    Read(s, client);
  });
}

void HttpServer::State::Read(const std::shared_ptr<State>& state, const std::shared_ptr<Client>& client) {
  client->socket.async_read_some(
      asio::buffer(client->chunk), [weak = std::weak_ptr<State>(state), client](const std::error_code& ec,
                                                                                std::size_t n) {
        auto s = weak.lock();
        if (!s || client->closed) return;
        if (ec) return CloseClient(*s, client);
        const std::string_view bytes(client->chunk, n);
        if (!client->tls) return OnHead(s, client, bytes);
        std::string plain;
        if (!Decrypt(s, client, bytes, plain) || client->closed) return;
        OnHead(s, client, plain);
      });
}

void HttpServer::State::OnHead(const std::shared_ptr<State>& state, const std::shared_ptr<Client>& client,
                               std::string_view bytes) {
  // Search only where the end could now be: the new bytes and the three
  // before them.
  const std::size_t from = client->request.size() < 3 ? 0 : client->request.size() - 3;
  client->request.append(bytes);
  const std::size_t end = client->request.find("\r\n\r\n", from);
  HttpServer& server = *state->server;
  if (end == std::string::npos ? client->request.size() > server.max_request_bytes
                               : end + 4 > server.max_request_bytes) {
    return Reply(state, client, server.OnTooLarge ? server.OnTooLarge() : std::string());
  }
  if (end == std::string::npos) return Read(state, client);
  client->deadline.cancel();
  state->current = client;
  std::string reply =
      server.OnRequest ? server.OnRequest(std::string_view(client->request).substr(0, end + 4), client->peer_ip)
                       : std::string();
  state->current.reset();
  Reply(state, client, std::move(reply));
  // A stream's client sends nothing more; reading tells when it leaves.
  if (client->stream_id != 0 && !client->closed) Drain(state, client);
}

bool HttpServer::State::Decrypt(const std::shared_ptr<State>& state, const std::shared_ptr<Client>& client,
                                std::string_view bytes, std::string& plain) {
  std::string to_send;
  const bool ok = client->tls->Receive(bytes, plain, to_send);
  client->pending.append(to_send);
  if (!ok) {
    HttpServer& server = *state->server;
    if (server.OnTlsFailure) server.OnTlsFailure(client->tls->Failure(), client->peer_ip);
    client->close_when_written = true;
  }
  if (!client->pending.empty() || !ok) WriteStream(state, client);
  return ok;
}

bool HttpServer::State::Seal(State& state, Client& client, std::string_view plain) {
  if (client.tls->Send(plain, client.pending)) return true;
  HttpServer& server = *state.server;
  if (server.OnTlsFailure) server.OnTlsFailure(client.tls->Failure(), client.peer_ip);
  return false;
}

void HttpServer::State::Reply(const std::shared_ptr<State>& state, const std::shared_ptr<Client>& client,
                              std::string reply) {
  if (reply.empty()) return CloseClient(*state, client, true);
  if (client->stream_id == 0) client->close_when_written = true;
  if (client->tls) {
    // The stream's head before anything sent on it.
    reply += client->plain;
    client->plain.clear();
    if (!Seal(*state, *client, reply)) return CloseClient(*state, client, true);
  } else {
    client->pending.insert(client->written, reply);
  }
  WriteStream(state, client);
}

void HttpServer::State::FlushAll(const std::shared_ptr<State>& state, std::size_t least) {
  // A partial flush leaves the posted one in place for what it kept.
  if (least <= 1) state->flush_posted = false;
  for (auto it = state->streams.begin(); it != state->streams.end();) {
    const std::shared_ptr<Client> client = (it++)->second;  // a failed write erases it
    if (client->pending.size() - client->written + client->plain.size() < least) continue;
    // Also while it waits to become writable: the socket may take more
    // now, long before the loop gets the turn that tells so.
    if (!client->plain.empty()) {
      const bool sealed = Seal(*state, *client, client->plain);
      client->plain.clear();
      if (!sealed) {
        CloseClient(*state, client, true);
        continue;
      }
    }
    if (client->written < client->pending.size()) WriteStream(state, client);
  }
}

void HttpServer::State::WriteStream(const std::shared_ptr<State>& state, const std::shared_ptr<Client>& client) {
  std::error_code ec;
  std::string& pending = client->pending;
  const std::size_t n =
      client->written == pending.size()
          ? 0
          : client->socket.write_some(asio::buffer(pending.data() + client->written, pending.size() - client->written), ec);
  if (ec && ec != asio::error::would_block && ec != asio::error::try_again) return CloseClient(*state, client, true);
  client->written += n;
  if (client->written == pending.size()) {
    pending.clear();
    client->written = 0;
  } else if (client->written > pending.size() / 2) {
    pending.erase(0, client->written);
    client->written = 0;
  }
  if (pending.empty() && client->close_when_written) return CloseClient(*state, client, true);
  if (pending.empty() || client->waiting) return;
  client->waiting = true;
  client->socket.async_wait(asio::socket_base::wait_write,
                            [weak = std::weak_ptr<State>(state), client](const std::error_code& e) {
                              auto s = weak.lock();
                              if (!s || client->closed) return;
                              client->waiting = false;
                              if (e) return CloseClient(*s, client, true);
                              WriteStream(s, client);
                            });
}

void HttpServer::State::Drain(const std::shared_ptr<State>& state, const std::shared_ptr<Client>& client) {
  client->socket.async_read_some(asio::buffer(client->chunk), [weak = std::weak_ptr<State>(state), client](
                                                                  const std::error_code& ec, std::size_t n) {
    auto s = weak.lock();
    if (!s || client->closed) return;
    if (ec) return CloseClient(*s, client, true);
    // A TLS client may still speak TLS (a key update, its close_notify).
    std::string ignored;
    if (client->tls && (!Decrypt(s, client, std::string_view(client->chunk, n), ignored) || client->closed)) return;
    Drain(s, client);
  });
}

void HttpServer::State::CloseClient(State& state, const std::shared_ptr<Client>& client, bool tell) {
  if (client->closed) return;
  client->closed = true;
  std::error_code ignored;
  client->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  client->socket.close(ignored);
  client->deadline.cancel();
  if (client->stream_id == 0) {
    state.clients.erase(client->position);
    return;
  }
  state.streams.erase(client->stream_id);
  if (tell && state.server->OnStreamClosed) state.server->OnStreamClosed(client->stream_id);
}

}  // namespace hv
