// The UDP client over an Asio socket: one unbound socket, kept from the
// first send until the client is deactivated, and the host resolved anew at
// every send.
#include "platform/udp_client.h"

#include <asio/ip/udp.hpp>

#include "platform/asio_access.h"
#include "platform/errors.h"
#include "platform/system_error.h"
#include "platform/resolver.h"
#include "platform/socket_address.h"

namespace hv {

struct TIdUDPClient::Socket {
  explicit Socket(asio::io_context& io) : socket(io) {}
  asio::ip::udp::socket socket;
  bool ipv6 = false;
};

TIdUDPClient::TIdUDPClient(EventLoop& loop) : loop_(loop) {}

TIdUDPClient::~TIdUDPClient() = default;

bool TIdUDPClient::Active() const { return socket_ != nullptr; }

void TIdUDPClient::SetActive(bool value) {
  if (value == Active()) return;
  if (value)
    Open();
  else
    socket_.reset();  // closes the socket
}

void TIdUDPClient::SetBroadcastEnabled(bool value) {
  broadcast_enabled_ = value;
  if (!socket_) return;
  std::error_code ec;
  socket_->socket.set_option(asio::socket_base::broadcast(value), ec);
  if (ec) RaiseSocketError("Could not set the broadcast option", ec);
}

void TIdUDPClient::Open() { Open(false); }

void TIdUDPClient::Open(bool ipv6) {
  auto socket = std::make_unique<Socket>(IoContextOf(loop_));
  std::error_code ec;
  socket->socket.open(ipv6 ? asio::ip::udp::v6() : asio::ip::udp::v4(), ec);
  if (ec) RaiseSocketError("Could not open a UDP socket", ec);
  socket->socket.set_option(asio::socket_base::broadcast(broadcast_enabled_), ec);
  if (ec) RaiseSocketError("Could not set the broadcast option", ec);
  socket->ipv6 = ipv6;
  socket_ = std::move(socket);
}

void TIdUDPClient::Send(std::string_view bytes) {
  // Resolved before the socket exists, so a bad host sends and opens nothing.
  const std::string address_text = ResolveHostAddress(host_);
  std::error_code ec;
  const auto address = asio::ip::make_address(address_text, ec);
  if (ec) RaiseSocketError("Invalid address \"" + address_text + "\" of host \"" + host_ + "\"", ec);
  // One socket of the destination's family; a change of family opens another.
  if (socket_ && socket_->ipv6 != address.is_v6()) socket_.reset();
  if (!socket_) Open(address.is_v6());
  const asio::ip::udp::endpoint destination(address, port_);
  const std::size_t sent = socket_->socket.send_to(asio::buffer(bytes.data(), bytes.size()),
                                                   destination, 0, ec);
  if (ec == asio::error::message_size) throw EIdPackageSizeTooBig();
  if (ec) RaiseSocketError("Could not send to " + EndpointText(address_text, port_), ec);
  if (sent != bytes.size()) throw EIdNotAllBytesSent();
}

}  // namespace hv
