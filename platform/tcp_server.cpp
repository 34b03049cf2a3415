// The TCP server over Asio: one acceptor, and per connection a wait for
// readability followed by non-blocking reads into one buffer that all
// connections share (they are served one at a time on the loop's thread),
// so that an idle connection costs no buffer. The connection list is kept
// in order of the last read (most recent first), so the one idle longest is
// at its end; a read moves its connection to the front, which costs a few
// pointers, and notes when its reader's open frame began. One sweep timer
// closes the connections whose frame has been open too long, or whose
// reader's handshake has not ended in time. What a reader sends back is
// written at once; only what the socket does not take waits in a buffer.
#include "platform/tcp_server.h"

#include <algorithm>
#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/steady_timer.hpp>
#include <list>
#include <unordered_map>
#include <vector>

#include "platform/accept_loop.h"
#include "platform/asio_access.h"
#include "platform/errors.h"
#include "platform/socket_address.h"
#include "platform/system_error.h"
#include "platform/udp_socket_io.h"

namespace hv {

namespace {
constexpr std::size_t kReadBufferSize = std::size_t{64} * 1024;
// Reads of one connection before the other connections get a turn.
constexpr int kReadsPerWake = 8;
// Bytes a reader's replies may leave unsent before the connection is closed:
// a peer that does not read its handshake replies is not served.
constexpr std::size_t kMaxUnsent = std::size_t{256} * 1024;
using Clock = std::chrono::steady_clock;

// How often the frame deadline is checked: a tenth of it, between 10 ms and
// one second, so a connection outlives its deadline by at most that.
std::chrono::milliseconds SweepInterval(std::chrono::milliseconds deadline) {
  return std::clamp(deadline / 10, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
}

// The shorter of two deadlines, 0 standing for none.
std::chrono::milliseconds Shorter(std::chrono::milliseconds a, std::chrono::milliseconds b) {
  if (a <= std::chrono::milliseconds::zero()) return b;
  if (b <= std::chrono::milliseconds::zero()) return a;
  return std::min(a, b);
}
}  // namespace

struct TcpServer::State {
  struct Client : Outlet, std::enable_shared_from_this<Client> {
    Client(asio::io_context& io, asio::ip::tcp::socket s, std::string ip, std::weak_ptr<State> server_state)
        : socket(std::move(s)), idle(io), peer_ip(std::move(ip)), state(std::move(server_state)) {}
    void Send(std::string_view bytes) override;
    void RequestClose() override { close_requested = true; }
    void AwaitWrite();

    asio::ip::tcp::socket socket;
    asio::steady_timer idle;
    std::string peer_ip;
    std::unique_ptr<Connection> reader;
    Clock::time_point last_read;
    std::uint64_t open_frame = 0;  // the reader's OpenFrame after the last read
    Clock::time_point frame_began;
    Clock::time_point admitted;
    std::list<std::shared_ptr<Client>>::iterator position;
    std::weak_ptr<State> state;
    std::string unsent;  // replies the socket has not taken yet
    bool close_requested = false;
    bool closed = false;
  };

  State(asio::io_context& io_context, TcpServer& owner)
      : io(io_context),
        acceptor(io_context),
        retry(io_context),
        sweep(io_context),
        server(&owner),
        buffer(kReadBufferSize) {}

  asio::io_context& io;
  asio::ip::tcp::acceptor acceptor;
  asio::steady_timer retry;  // after a failed accept (out of descriptors)
  asio::steady_timer sweep;  // the frame deadline, while there are connections
  bool sweeping = false;
  TcpServer* server;
  std::vector<char> buffer;
  std::list<std::shared_ptr<Client>> clients;  // most recently read first
  std::unordered_map<std::string, std::size_t> per_peer;
  bool open = true;

  static void Accept(const std::shared_ptr<State>& state);
  static void Admit(const std::shared_ptr<State>& state, asio::ip::tcp::socket socket);
  static void ArmSweep(const std::shared_ptr<State>& state);
  static void Sweep(const std::shared_ptr<State>& state);
  static void AwaitRead(const std::shared_ptr<State>& state, const std::shared_ptr<Client>& client);
  static void Read(const std::shared_ptr<State>& state, const std::shared_ptr<Client>& client);
  static void ArmIdle(const std::shared_ptr<State>& state, const std::shared_ptr<Client>& client);
  static void CloseClient(State& state, const std::shared_ptr<Client>& client);
};

TcpServer::TcpServer(std::string ip, std::uint16_t port, EventLoop& loop)
    : loop_(loop), ip_(std::move(ip)), port_(port) {}

TcpServer::~TcpServer() { Close(); }

std::size_t TcpServer::ConnectionCount() const { return state_ ? state_->clients.size() : 0; }

void TcpServer::CountClose(CloseReason reason, const std::string& peer_ip) {
  ++closed_[static_cast<std::size_t>(reason)];
  if (OnServerClose) OnServerClose(reason, peer_ip);
}

namespace {

// Same address rules as the UDP listeners: an empty address is every local
// address of both families, or IPv4 alone where the host has no IPv6.
void BindAcceptor(asio::ip::tcp::acceptor& acceptor, const std::string& ip, std::uint16_t port) {
  const std::string endpoint = EndpointText(ip, port);
  std::error_code ec;
  auto bind = [&](const asio::ip::address& address) {
#ifndef _WIN32
    // A restarted daemon binds again while old connections linger in TIME_WAIT.
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
#endif
    acceptor.bind(asio::ip::tcp::endpoint(address, port), ec);
    if (ec == asio::error::address_in_use)
      throw EIdCouldNotBindSocket("Could not bind socket. Address and port are already in use.");
  };
  asio::ip::address address;
  if (ip.empty()) {
    acceptor.open(asio::ip::tcp::v6(), ec);
    if (!ec) acceptor.set_option(asio::ip::v6_only(false), ec);
    if (!ec) bind(asio::ip::address_v6::any());
    if (ec && ec != std::errc::address_not_available && ec != asio::error::address_family_not_supported)
      RaiseSocketError("Could not bind socket to TCP " + endpoint, ec);
    if (ec) {
      std::error_code ignored;
      acceptor.close(ignored);
      acceptor.open(asio::ip::tcp::v4(), ec);
      if (ec) RaiseSocketError("Could not open a TCP socket for " + endpoint, ec);
      bind(asio::ip::address_v4::any());
    }
  } else {
    address = asio::ip::make_address(ip, ec);
    if (ec) RaiseSocketError("Invalid local address \"" + ip + "\"", ec);
    acceptor.open(address.is_v6() ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), ec);
    if (ec) RaiseSocketError("Could not open a TCP socket for " + endpoint, ec);
    if (address.is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
    bind(address);
  }
  if (ec) RaiseSocketError("Could not bind socket to TCP " + endpoint, ec);
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) RaiseSocketError("Could not listen on TCP " + endpoint, ec);
}

}  // namespace

void TcpServer::Open() {
  if (state_) return;
  auto state = std::make_shared<State>(IoContextOf(loop_), *this);
  BindAcceptor(state->acceptor, ip_, port_);
  std::error_code ec;
  auto local = state->acceptor.local_endpoint(ec);
  if (!ec) port_ = local.port();
  state_ = state;
  State::Accept(state_);
}

void TcpServer::Close() {
  if (!state_) return;
  auto state = state_;
  state->open = false;
  std::error_code ignored;
  state->acceptor.close(ignored);
  state->retry.cancel();
  state->sweep.cancel();
  while (!state->clients.empty()) State::CloseClient(*state, state->clients.front());
  state_.reset();
}

void TcpServer::State::Accept(const std::shared_ptr<State>& state) {
  AcceptConnections(state, [](const std::shared_ptr<State>& s, asio::ip::tcp::socket socket) {
    Admit(s, std::move(socket));
  });
}

// A new connection passes the owner's peer test and the per-peer bound, and
// takes the place of the connection idle longest when the table is full.
void TcpServer::State::Admit(const std::shared_ptr<State>& state, asio::ip::tcp::socket socket) {
  std::error_code peer_ec;
  const auto peer = socket.remote_endpoint(peer_ec);
  std::string peer_ip = peer_ec ? std::string() : AddressText(peer.address());
  TcpServer& server = *state->server;
  auto refuse = [&](CloseReason reason) {
    std::error_code ignored;
    socket.close(ignored);
    server.CountClose(reason, peer_ip);
  };
  if (server.AcceptPeer && !server.AcceptPeer(peer_ip)) return refuse(CloseReason::kPeerNotAccepted);
  const auto same_peer = state->per_peer.find(peer_ip);
  if (server.max_per_peer_ > 0 && same_peer != state->per_peer.end() && same_peer->second >= server.max_per_peer_)
    return refuse(CloseReason::kPeerLimit);
  if (state->clients.size() >= server.max_connections_ && !state->clients.empty()) {
    const std::shared_ptr<Client> idlest = state->clients.back();
    CloseClient(*state, idlest);
    server.CountClose(CloseReason::kMadeRoom, idlest->peer_ip);
    if (!state->open) return;
  }
  std::unique_ptr<Connection> reader;
  if (server.OnConnect) reader = server.OnConnect(peer_ip, peer_ec ? 0 : peer.port());
  if (!reader || !state->open) return;  // the socket closes as it goes out of scope
  std::error_code nb_ec;
  socket.non_blocking(true, nb_ec);
  auto client = std::make_shared<Client>(state->io, std::move(socket), std::move(peer_ip), state);
  client->reader = std::move(reader);
  client->last_read = Clock::now();
  client->admitted = client->last_read;
  state->clients.push_front(client);
  client->position = state->clients.begin();
  ++state->per_peer[client->peer_ip];
  client->reader->OnOpen(*client);
  AwaitRead(state, client);
  ArmIdle(state, client);
  if (!state->sweeping) ArmSweep(state);
}

void TcpServer::State::AwaitRead(const std::shared_ptr<State>& state, const std::shared_ptr<Client>& client) {
  client->socket.async_wait(asio::ip::tcp::socket::wait_read,
                            [weak = std::weak_ptr<State>(state), client](const std::error_code& ec) {
                              auto s = weak.lock();
                              if (!s || !s->open || client->closed || ec == asio::error::operation_aborted) return;
                              Read(s, client);
                            });
}

void TcpServer::State::Read(const std::shared_ptr<State>& state, const std::shared_ptr<Client>& client) {
  for (int round = 0; round < kReadsPerWake; ++round) {
    std::error_code ec;
    const std::size_t n = client->socket.read_some(asio::buffer(state->buffer), ec);
    if (n > 0) {
      const Clock::time_point now = Clock::now();
      client->last_read = now;
      if (client->position != state->clients.begin())
        state->clients.splice(state->clients.begin(), state->clients, client->position);
      try {
        client->reader->OnData(std::string_view(state->buffer.data(), n));
      } catch (...) {
        // The reader's errors stay with the bytes that caused them.
      }
      if (!state->open || client->closed) return;
      if (client->close_requested) return CloseClient(*state, client);
      const std::uint64_t frame = client->reader->OpenFrame();
      if (frame != client->open_frame) {
        client->open_frame = frame;
        client->frame_began = now;
      }
    }
    if (ec == asio::error::would_block || ec == asio::error::try_again) break;
    if (ec) {  // end of stream or a broken connection
      CloseClient(*state, client);
      return;
    }
    if (n < state->buffer.size()) break;  // nothing more queued now
  }
  AwaitRead(state, client);
}

void TcpServer::State::ArmIdle(const std::shared_ptr<State>& state, const std::shared_ptr<Client>& client) {
  // The timer runs from the last read: reads only note their time, and the
  // timer, when it fires early, waits out the rest.
  client->idle.expires_at(client->last_read + state->server->idle_timeout_);
  client->idle.async_wait([weak = std::weak_ptr<State>(state), client](const std::error_code& ec) {
    auto s = weak.lock();
    if (!s || !s->open || client->closed || ec) return;
    if (Clock::now() - client->last_read >= s->server->idle_timeout_)
      CloseClient(*s, client);
    else
      ArmIdle(s, client);
  });
}

void TcpServer::State::Client::Send(std::string_view bytes) {
  if (closed || close_requested) return;
  if (unsent.empty()) {
    std::error_code ec;
    const std::size_t n = socket.write_some(asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
      close_requested = true;
      return;
    }
    bytes.remove_prefix(n);
    if (bytes.empty()) return;
    unsent.assign(bytes);
    AwaitWrite();
  } else if (unsent.size() + bytes.size() > kMaxUnsent) {
    close_requested = true;
  } else {
    unsent.append(bytes);
  }
}

void TcpServer::State::Client::AwaitWrite() {
  socket.async_wait(asio::ip::tcp::socket::wait_write, [self = shared_from_this()](const std::error_code& ec) {
    if (self->closed || ec) return;
    std::error_code write_ec;
    const std::size_t n = self->socket.write_some(asio::buffer(self->unsent), write_ec);
    self->unsent.erase(0, n);
    if (write_ec && write_ec != asio::error::would_block && write_ec != asio::error::try_again) {
      if (auto s = self->state.lock(); s && s->open) CloseClient(*s, self);
      return;
    }
    if (!self->unsent.empty()) self->AwaitWrite();
  });
}

void TcpServer::State::ArmSweep(const std::shared_ptr<State>& state) {
  const auto deadline = Shorter(state->server->frame_deadline_, state->server->handshake_deadline_);
  if (deadline <= std::chrono::milliseconds::zero()) return;
  state->sweeping = true;
  state->sweep.expires_after(SweepInterval(deadline));
  state->sweep.async_wait([weak = std::weak_ptr<State>(state)](const std::error_code& ec) {
    auto s = weak.lock();
    if (!s) return;
    s->sweeping = false;
    if (!s->open || ec) return;
    Sweep(s);
    if (s->open && !s->clients.empty()) ArmSweep(s);
  });
}

void TcpServer::State::Sweep(const std::shared_ptr<State>& state) {
  const Clock::time_point now = Clock::now();
  const auto frame_deadline = state->server->frame_deadline_;
  const auto handshake_deadline = state->server->handshake_deadline_;
  std::vector<std::pair<std::shared_ptr<Client>, CloseReason>> late;
  for (const auto& client : state->clients) {
    if (handshake_deadline > std::chrono::milliseconds::zero() && now - client->admitted >= handshake_deadline &&
        client->reader->Handshaking())
      late.emplace_back(client, CloseReason::kHandshakeDeadline);
    else if (frame_deadline > std::chrono::milliseconds::zero() && client->open_frame != 0 &&
             now - client->frame_began >= frame_deadline)
      late.emplace_back(client, CloseReason::kFrameDeadline);
  }
  for (const auto& [client, reason] : late) {
    if (!state->open) return;
    CloseClient(*state, client);
    state->server->CountClose(reason, client->peer_ip);
  }
}

void TcpServer::State::CloseClient(State& state, const std::shared_ptr<Client>& client_ref) {
  // The reference may be the list's own element, which the erase below frees.
  const std::shared_ptr<Client> client = client_ref;  // NOLINT(performance-unnecessary-copy-initialization)
  if (client->closed) return;
  client->closed = true;
  client->idle.cancel();
  std::error_code ignored;
  client->socket.shutdown(asio::socket_base::shutdown_both, ignored);
  client->socket.close(ignored);
  state.clients.erase(client->position);
  if (auto same_peer = state.per_peer.find(client->peer_ip); same_peer != state.per_peer.end() && --same_peer->second == 0)
    state.per_peer.erase(same_peer);
  try {
    client->reader->OnClose();
  } catch (...) {
  }
}

}  // namespace hv
