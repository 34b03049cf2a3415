// Sender address texts from system socket addresses, through Asio's portable
// socket definitions.

// First: Asio chooses how it allocates from the C++ library's configuration,
// which no C header brings in; every file that uses Asio must choose alike,
// or memory one file allocates is freed by another the wrong way.
#include <cstddef>

#include "platform/socket_address.h"

#include <asio/detail/socket_ops.hpp>
#include <asio/detail/socket_types.hpp>
#include <cstring>

namespace hv {

namespace {

// Dotted form of an IPv4 address given in network byte order.
std::string_view FormatIPv4(const unsigned char* bytes, char (&out)[kAddressTextSize]) {
  char* p = out;
  for (int i = 0; i < 4; ++i) {
    const unsigned octet = bytes[i];
    if (octet >= 100) *p++ = static_cast<char>('0' + octet / 100);
    if (octet >= 10) *p++ = static_cast<char>('0' + octet / 10 % 10);
    *p++ = static_cast<char>('0' + octet % 10);
    if (i != 3) *p++ = '.';
  }
  return {out, static_cast<std::size_t>(p - out)};
}

bool IsV4Mapped(const unsigned char* b) {
  static const unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::memcmp(b, prefix, 12) == 0;
}

}  // namespace

std::string_view SocketAddressText(const void* sockaddr, char (&out)[kAddressTextSize]) {
  const auto* base = static_cast<const asio::detail::socket_addr_type*>(sockaddr);
  if (base->sa_family == AF_INET) {
    const auto* in4 = static_cast<const asio::detail::sockaddr_in4_type*>(sockaddr);
    return FormatIPv4(reinterpret_cast<const unsigned char*>(&in4->sin_addr), out);
  }
  if (base->sa_family == AF_INET6) {
    const auto* in6 = static_cast<const asio::detail::sockaddr_in6_type*>(sockaddr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&in6->sin6_addr);
    if (IsV4Mapped(bytes)) return FormatIPv4(bytes + 12, out);
    asio::error_code ec;
    if (asio::detail::socket_ops::inet_ntop(AF_INET6, &in6->sin6_addr, out, kAddressTextSize, in6->sin6_scope_id, ec) ==
        nullptr)
      return {};
    return {out, std::strlen(out)};
  }
  return {};
}

std::string_view SenderAddressTexts::Text(const void* sockaddr) {
  const auto* base = static_cast<const asio::detail::socket_addr_type*>(sockaddr);
  // A key of fixed size, zero where a family has no field: compared inline.
  unsigned char key[sizeof key_] = {};
  std::memcpy(key, &base->sa_family, sizeof base->sa_family);
  constexpr std::size_t kAt = sizeof base->sa_family;
  static_assert(sizeof key >= kAt + 16 + sizeof(asio::detail::sockaddr_in6_type{}.sin6_scope_id));
  if (base->sa_family == AF_INET) {
    std::memcpy(key + kAt, &static_cast<const asio::detail::sockaddr_in4_type*>(sockaddr)->sin_addr, 4);
  } else if (base->sa_family == AF_INET6) {
    const auto* in6 = static_cast<const asio::detail::sockaddr_in6_type*>(sockaddr);
    std::memcpy(key + kAt, &in6->sin6_addr, 16);
    std::memcpy(key + kAt + 16, &in6->sin6_scope_id, sizeof in6->sin6_scope_id);
  }
  fresh_ = !known_ || std::memcmp(key, key_, sizeof key_) != 0;
  if (fresh_) {
    const std::string_view text = SocketAddressText(sockaddr, text_);
    text_size_ = text.size();
    std::memcpy(key_, key, sizeof key_);
    known_ = true;
  }
  return {text_, text_size_};
}

std::uint16_t SocketAddressPort(const void* sockaddr) {
  const auto* base = static_cast<const asio::detail::socket_addr_type*>(sockaddr);
  if (base->sa_family == AF_INET)
    return asio::detail::socket_ops::network_to_host_short(
        static_cast<const asio::detail::sockaddr_in4_type*>(sockaddr)->sin_port);
  if (base->sa_family == AF_INET6)
    return asio::detail::socket_ops::network_to_host_short(
        static_cast<const asio::detail::sockaddr_in6_type*>(sockaddr)->sin6_port);
  return 0;
}

std::string AddressText(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  return address.to_string();
}

std::string EndpointText(const std::string& ip, std::uint16_t port) {
  if (ip.empty()) return "*:" + std::to_string(port);
  if (ip.find(':') != std::string::npos) return "[" + ip + "]:" + std::to_string(port);
  return ip + ":" + std::to_string(port);
}

}  // namespace hv
