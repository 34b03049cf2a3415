// Datagrams the system dropped for a full receive buffer before the program
// read them, as the system reports them per socket.
#pragma once

#include <cstdint>
#include <optional>

namespace hv {

// The drops of the UDP sockets bound to local port `port` (IPv4 and IPv6
// together), read on request; none where the system does not tell (Windows).
std::optional<std::uint64_t> UdpKernelDrops(std::uint16_t port);

}  // namespace hv
