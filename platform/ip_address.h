// IP address texts read as numbers, for tests of an address against
// networks that never compare texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace hv {

// An IPv4 address (also one written IPv4-mapped, "::ffff:10.1.2.3", which is
// how a dual-stack socket shows an IPv4 sender) or an IPv6 address; the bits
// in host order, the first bit of the address highest.
struct IpAddress {
  bool v4 = false;
  std::uint32_t v4_bits = 0;
  std::uint64_t v6_high = 0;
  std::uint64_t v6_low = 0;
};

// The address of dotted IPv4 or IPv6 text (an IPv6 zone, "%eth0", is
// ignored); nothing for any other text, names included.
std::optional<IpAddress> ParseIpAddress(std::string_view text);

}  // namespace hv
