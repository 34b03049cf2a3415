// Internal to the platform layer: the text of a sender's address as the
// daemon shows it (dotted IPv4, also for IPv4-mapped IPv6 senders, else the
// IPv6 text) and the "[ADDR]:PORT" form of local endpoints.
#pragma once

#include <asio/ip/address.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hv {

constexpr std::size_t kAddressTextSize = 64;

// Text of a system socket address (sockaddr_in or sockaddr_in6) written into
// `out` without touching the heap; empty for any other family.
std::string_view SocketAddressText(const void* sockaddr, char (&out)[kAddressTextSize]);
std::uint16_t SocketAddressPort(const void* sockaddr);

// SocketAddressText of the senders of one socket, formatted again only when
// the address differs from the last one: a burst from one sender, the common
// case, is formatted once.
class SenderAddressTexts {
 public:
  std::string_view Text(const void* sockaddr);
  // Whether the last Text was of another sender than the one before it, so
  // that what the owner decides about a sender is decided once per burst.
  bool Fresh() const { return fresh_; }

 private:
  // Family, address and IPv6 scope of the last sender: what its text shows.
  unsigned char key_[2 + 16 + 4] = {};
  bool known_ = false;
  bool fresh_ = false;
  char text_[kAddressTextSize] = {};
  std::size_t text_size_ = 0;
};

// The same for an Asio address.
std::string AddressText(const asio::ip::address& address);

// "ADDR:PORT", "[ADDR]:PORT" for IPv6, "*:PORT" for every local address.
std::string EndpointText(const std::string& ip, std::uint16_t port);

}  // namespace hv
