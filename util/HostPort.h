// "host:port" texts of the command line and of forwarding rules, with IPv6
// addresses in brackets ("[2001:db8::1]:514").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hv {

struct HostPortText {
  std::string host;  // without brackets
  std::string port;  // empty when none is given
};

// "[ADDR]:PORT" and "[ADDR]" give ADDR; a whole text that is an IPv6 address
// is a host without a port; otherwise the text up to the first ":" is the
// host and the field after it the port (GetField's rules, quotes included).
HostPortText SplitHostPort(std::string_view text);

// "HOST:PORT", an IPv6 address in brackets, "*:PORT" for an empty host
// (every local address).
std::string JoinHostPort(std::string_view host, std::uint16_t port);

}  // namespace hv
