// Internal to the platform layer: many datagrams to one destination with as
// few system calls as the system allows.
#pragma once

#include <cstddef>
#include <string_view>
#include <system_error>

#include <asio/ip/udp.hpp>

namespace hv {

// Sends datagrams[0..count) in order, each as one datagram. Returns how many
// went out; when that is fewer than count, ec says why the next one did not
// (or is clear when it went out short, at index `result`, with `short_sent`
// set to the bytes that did).
std::size_t SendDatagrams(asio::ip::udp::socket& socket, const asio::ip::udp::endpoint& destination,
                          const std::string_view* datagrams, std::size_t count, std::error_code& ec, bool& short_sent);

}  // namespace hv
