// Where the HTTP view listens (--http, or --https for the same over TLS).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hv {

struct HttpEndpoint {
  std::string address;  // IP text
  std::uint16_t port = 0;
  bool tls = false;  // --https
};

// --http "[ADDR]:PORT", "ADDR:PORT" or ":PORT": loopback (127.0.0.1) when
// ADDR is empty. Raises Exception naming the option and the value at fault.
// `option` names it in errors ("--http" or "--https", which sets tls).
HttpEndpoint ParseHttpOption(std::string_view value, std::string_view option = "--http");

}  // namespace hv
