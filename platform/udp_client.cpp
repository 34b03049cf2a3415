// The UDP client over an Asio socket: one unbound socket, kept from the
// first send until the client is deactivated, and the host resolved anew at
// every send.
#include "platform/udp_client.h"

#include <asio/ip/udp.hpp>

#include "platform/asio_access.h"
#include "platform/errors.h"
#include "platform/resolver.h"
#include "platform/socket_address.h"
#include "platform/system_error.h"
#include "platform/udp_send_batch.h"

namespace hv {

// Both send methods start with Resolve, which turns the host text into an address, makes sure a
// socket of that address family is open and returns the endpoint. They then use socket_ without a
// null test. A null socket_ is the inactive state; there is no separate flag. The broadcast
// setting is kept outside the socket and applied whenever one opens, so it outlives a change of
// family.
struct TIdUDPClient::Socket {
  explicit Socket(asio::io_context& io) : socket(io) {}
  asio::ip::udp::socket socket;
  bool ipv6 = false;
};

TIdUDPClient::TIdUDPClient(EventLoop& loop) : loop_(loop) {}

// Defaulted here, where Socket is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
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

// No address is resolved at this point, so IPv4 is taken; if the next send resolves to IPv6,
// Resolve replaces this socket.
void TIdUDPClient::Open() { Open(false); }

// The new socket stays in a local until its option is set, so a failure closes it and leaves
// socket_ as it was.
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

struct TIdUDPClient::Destination {
  std::string address_text;
  asio::ip::udp::endpoint endpoint;
};

TIdUDPClient::Destination TIdUDPClient::Resolve() {
  // Resolved before the socket exists, so a bad host sends and opens nothing.
  Destination d;
  d.address_text = ResolveHostAddress(host_);
  std::error_code ec;
  const auto address = asio::ip::make_address(d.address_text, ec);
  if (ec) RaiseSocketError("Invalid address \"" + d.address_text + "\" of host \"" + host_ + "\"", ec);
  // One socket of the destination's family; a change of family opens another.
  if (socket_ && socket_->ipv6 != address.is_v6()) socket_.reset();
  if (!socket_) Open(address.is_v6());
  d.endpoint = asio::ip::udp::endpoint(address, port_);
  return d;
}

void TIdUDPClient::Send(std::string_view bytes) {
  const Destination d = Resolve();
  std::error_code ec;
  const std::size_t sent = socket_->socket.send_to(asio::buffer(bytes.data(), bytes.size()), d.endpoint, 0, ec);
  if (ec == asio::error::message_size) throw EIdPackageSizeTooBig();
  if (ec) RaiseSocketError("Could not send to " + EndpointText(d.address_text, port_), ec);
  if (sent != bytes.size()) throw EIdNotAllBytesSent();
}

void TIdUDPClient::SendAll(const std::string_view* datagrams, std::size_t count, std::size_t* sent_count) {
  if (sent_count != nullptr) *sent_count = 0;
  // Returns before Resolve, so an empty list neither looks up the host nor opens a socket.
  if (count == 0) return;
  const Destination d = Resolve();
  std::error_code ec;
  bool short_sent = false;
  const std::size_t sent = SendDatagrams(socket_->socket, d.endpoint, datagrams, count, ec, short_sent);
  // Stored before the throws below, so the caller has the count even when this raises.
  if (sent_count != nullptr) *sent_count = sent;
  if (sent == count) return;
  // Tested before ec, which is clear after a short send. With count 5 and sent 2, datagrams 0 and
  // 1 went out whole and datagram 2 failed.
  if (short_sent) throw EIdNotAllBytesSent();
  if (ec == asio::error::message_size) throw EIdPackageSizeTooBig();
  RaiseSocketError("Could not send to " + EndpointText(d.address_text, port_), ec);
}

}  // namespace hv
