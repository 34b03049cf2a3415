// Where the HTTP view listens (--http).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hv {

struct HttpEndpoint {
  std::string address;  // IP text
  std::uint16_t port = 0;
};

// --http "[ADDR]:PORT", "ADDR:PORT" or ":PORT": loopback (127.0.0.1) when
// ADDR is empty. Raises Exception naming the option and the value at fault.
HttpEndpoint ParseHttpOption(std::string_view value);

}  // namespace hv
