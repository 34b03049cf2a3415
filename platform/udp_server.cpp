// The UDP server's activation, bindings and hand-over of datagrams on the
// event loop; the system-specific reading is in udp_server_<system>.cpp.
#include "platform/udp_server.h"

#include <asio/ip/udp.hpp>
#include <asio/ip/v6_only.hpp>

#include "platform/asio_access.h"
#include "platform/datagram_drain.h"
#include "platform/errors.h"
#include "platform/exclusive_address.h"
#include "platform/socket_address.h"
#include "platform/system_error.h"
#include "platform/udp_socket_io.h"

namespace hv {

namespace {

void ApplyBroadcast(asio::ip::udp::socket& socket, bool enabled, const std::string& endpoint) {
  std::error_code ec;
  socket.set_option(asio::socket_base::broadcast(enabled), ec);
  if (ec) RaiseSocketError("Could not set the broadcast option of " + endpoint, ec);
}

}  // namespace

// Everything that exists while the server is active. Pending waits hold it
// weakly and a running drain strongly, so a handler that deactivates or
// destroys the server leaves the drain a valid object marked closed.
struct TIdUDPServer::Activation {
  struct Listener {
    Listener(asio::io_context& io, std::size_t buffer_size) : socket(io), batch(buffer_size, kDatagramBatchCapacity) {}
    asio::ip::udp::socket socket;
    DatagramBatch batch;  // one per socket: a handler that polls the loop cannot disturb another drain
    SenderAddressTexts senders;
    bool sender_accepted = true;  // AcceptPeer's answer for the sender of senders' text
  };
  TIdUDPServer* server = nullptr;
  std::vector<std::unique_ptr<Listener>> listeners;  // index = binding index
  bool open = true;
};

TIdUDPServer::TIdUDPServer(EventLoop& loop) : loop_(loop) {}

TIdUDPServer::~TIdUDPServer() {
  // A drain whose handler destroys the server must not call it back.
  if (activation_) activation_->server = nullptr;
  Close();
}

bool TIdUDPServer::Active() const { return activation_ != nullptr; }

void TIdUDPServer::SetActive(bool value) {
  if (value == Active()) return;
  if (value)
    Open();
  else
    Close();
}

void TIdUDPServer::SetBroadcastEnabled(bool value) {
  broadcast_enabled_ = value;
  if (!activation_) return;
  for (std::size_t i = 0; i < activation_->listeners.size(); ++i)
    ApplyBroadcast(activation_->listeners[i]->socket, value, EndpointText(bindings_[i].IP(), bindings_[i].Port()));
}

void TIdUDPServer::DoUDPRead(std::string_view data, TIdSocketHandle& binding) {
  if (OnUDPRead) OnUDPRead(*this, data, binding);
}

namespace {

// Opens and binds one UDP socket. An empty address takes every local address:
// one IPv6 socket that also receives IPv4, or, on a host without IPv6, an
// IPv4 socket alone. An IPv6 address in text takes IPv6 only, so that
// "0.0.0.0" and "::" can be bound side by side.
void BindUdpSocket(asio::ip::udp::socket& socket, const std::string& ip, std::uint16_t port) {
  const std::string endpoint = EndpointText(ip, port);
  std::error_code ec;
  auto bind = [&](const asio::ip::address& address) {
    ClaimAddressExclusively(socket, ec);
    if (ec) RaiseSocketError("Could not claim " + endpoint + " for this program alone", ec);
    socket.bind(asio::ip::udp::endpoint(address, port), ec);
    if (ec == asio::error::address_in_use)
      throw EIdCouldNotBindSocket("Could not bind socket. Address and port are already in use.");
  };
  if (ip.empty()) {
    socket.open(asio::ip::udp::v6(), ec);
    if (!ec) socket.set_option(asio::ip::v6_only(false), ec);
    if (!ec) {
      EnlargeReceiveBuffer(socket);
      bind(asio::ip::address_v6::any());
      if (!ec) return;
      // No IPv6 on this host (no address of that family): IPv4 alone.
      if (ec != std::errc::address_not_available && ec != asio::error::address_family_not_supported)
        RaiseSocketError("Could not bind socket to " + endpoint, ec);
    }
    std::error_code ignored;
    socket.close(ignored);
    socket.open(asio::ip::udp::v4(), ec);
    if (ec) RaiseSocketError("Could not open a UDP socket for " + endpoint, ec);
    EnlargeReceiveBuffer(socket);
    bind(asio::ip::address_v4::any());
    if (ec) RaiseSocketError("Could not bind socket to " + endpoint, ec);
    return;
  }
  const asio::ip::address address = asio::ip::make_address(ip, ec);
  if (ec) RaiseSocketError("Invalid local address \"" + ip + "\"", ec);
  socket.open(address.is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4(), ec);
  if (ec) RaiseSocketError("Could not open a UDP socket for " + endpoint, ec);
  if (address.is_v6()) socket.set_option(asio::ip::v6_only(true), ec);
  EnlargeReceiveBuffer(socket);
  bind(address);
  if (ec) RaiseSocketError("Could not bind socket to " + endpoint, ec);
}

}  // namespace

void TIdUDPServer::Open() {
  if (bindings_.empty()) bindings_.emplace_back(std::string(), default_port_);
  auto activation = std::make_shared<Activation>();
  activation->server = this;
  asio::io_context& io = IoContextOf(loop_);
  // On an error the activation is dropped, which closes what was opened.
  for (const TIdSocketHandle& binding : bindings_) {
    auto listener = std::make_unique<Activation::Listener>(io, buffer_size_);
    BindUdpSocket(listener->socket, binding.IP(), binding.Port());
    ApplyBroadcast(listener->socket, broadcast_enabled_, EndpointText(binding.IP(), binding.Port()));
    activation->listeners.push_back(std::move(listener));
  }
  for (std::size_t i = 0; i < bindings_.size(); ++i) {
    std::error_code ec;
    auto local = activation->listeners[i]->socket.local_endpoint(ec);
    if (!ec) bindings_[i].SetPort(local.port());
  }
  activation_ = activation;
  for (std::size_t i = 0; i < activation->listeners.size(); ++i) Await(activation, i);
}

void TIdUDPServer::Close() {
  if (!activation_) return;
  activation_->open = false;
  for (auto& listener : activation_->listeners) {
    std::error_code ignored;
    listener->socket.close(ignored);
  }
  activation_.reset();
}

void TIdUDPServer::Await(const std::shared_ptr<Activation>& activation, std::size_t index) {
  activation->listeners[index]->socket.async_wait(
      asio::ip::udp::socket::wait_read,
      [weak = std::weak_ptr<Activation>(activation), index](const std::error_code& ec) {
        auto a = weak.lock();
        if (!a || !a->open || ec == asio::error::operation_aborted) return;
        Drain(a, index);
      });
}

void TIdUDPServer::Drain(const std::shared_ptr<Activation>& activation, std::size_t index) {
  Activation::Listener& listener = *activation->listeners[index];
  const bool more = DrainDatagrams(
      *activation, listener.batch, [&](std::error_code& ec) { return listener.batch.Read(listener.socket, ec); },
      [&](TIdUDPServer& server, std::size_t i) {
        TIdSocketHandle& binding = server.bindings_[index];
        const void* address = listener.batch.PeerAddress(i);
        const std::string_view peer = listener.senders.Text(address);
        if (server.AcceptPeer) {
          if (listener.senders.Fresh()) {
            listener.sender_accepted = false;  // refused, should the test raise
            listener.sender_accepted = server.AcceptPeer(peer);
          }
          if (!listener.sender_accepted) {
            if (server.OnPeerRefused) server.OnPeerRefused(peer);
            return;
          }
        }
        binding.SetPeerIP(peer);
        binding.SetPeerPort(SocketAddressPort(address));
        server.DoUDPRead(listener.batch.Data(i), binding);
      });
  // The wait completes at once when datagrams are still queued, after the
  // loop's other ready handlers had their turn.
  if (more) Await(activation, index);
}

}  // namespace hv
