// Internal to the platform layer: a listening socket's address is ours
// alone. Windows lets a second socket bind a port already bound (even one
// that is more specific, such as 127.0.0.1:514 beside 0.0.0.0:514) unless the
// first asks for exclusive use with SO_EXCLUSIVEADDRUSE; Windows has no
// privileged ports, so any program of any user could take the local messages.
// POSIX systems refuse the second bind anyway.
#pragma once

#include <cstdint>
#include <system_error>

namespace hv {

// Call after the socket is opened and before it is bound. The socket must
// not ask for SO_REUSEADDR as well (Windows refuses the pair).
void ClaimAddressExclusively(std::uint64_t native_socket, std::error_code& ec);

template <typename Socket>
void ClaimAddressExclusively(Socket& socket, std::error_code& ec) {
  ClaimAddressExclusively(static_cast<std::uint64_t>(socket.native_handle()), ec);
}

}  // namespace hv
