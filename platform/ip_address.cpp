// IP address texts read through Asio, which reads them alike on every system.

// First: Asio chooses how it allocates from the C++ library's configuration,
// which no C header brings in; every file that uses Asio must choose alike.
#include <cstddef>

#include "platform/ip_address.h"

#include <asio/ip/address.hpp>

namespace hv {
namespace {

// Four dotted decimal parts of one to three digits: the only IPv4 text taken.
// Some systems' readers also take the old short forms ("10.0.0" for
// 10.0.0.0), which would make a network mean one thing here and another
// there.
bool IsDottedQuad(std::string_view text) {
  int parts = 0;
  std::size_t digits = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
    } else if (c == '.' && digits > 0) {
      ++parts;
      digits = 0;
    } else {
      return false;
    }
  }
  return parts == 3 && digits > 0;
}

}  // namespace

std::optional<IpAddress> ParseIpAddress(std::string_view text) {
  // The zone tells nothing about which network the address is in, and the
  // system's reader refuses a zone it does not know.
  const std::string_view bare = text.substr(0, text.find('%'));
  char terminated[46];  // the longest IPv6 text and its NUL: no heap work per sender
  if (bare.empty() || bare.size() >= sizeof terminated) return std::nullopt;
  if (bare.find(':') == std::string_view::npos && !IsDottedQuad(bare)) return std::nullopt;
  bare.copy(terminated, bare.size());
  terminated[bare.size()] = '\0';
  asio::error_code ec;
  const asio::ip::address address = asio::ip::make_address(terminated, ec);
  if (ec) return std::nullopt;
  IpAddress result;
  if (address.is_v4()) {
    result.v4 = true;
    result.v4_bits = address.to_v4().to_uint();
    return result;
  }
  const asio::ip::address_v6 v6 = address.to_v6();
  const asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
  if (v6.is_v4_mapped()) {
    result.v4 = true;
    for (int i = 12; i < 16; ++i) result.v4_bits = result.v4_bits << 8 | bytes[i];
    return result;
  }
  for (int i = 0; i < 8; ++i) {
    result.v6_high = result.v6_high << 8 | bytes[i];
    result.v6_low = result.v6_low << 8 | bytes[i + 8];
  }
  return result;
}

}  // namespace hv
