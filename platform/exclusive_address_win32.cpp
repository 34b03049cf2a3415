// SO_EXCLUSIVEADDRUSE on Windows: no other socket may bind the address while
// this one holds it.
#include <winsock2.h>

#include "platform/exclusive_address.h"

namespace hv {

void ClaimAddressExclusively(std::uint64_t native_socket, std::error_code& ec) {
  ec.clear();
  const BOOL on = TRUE;
  if (::setsockopt(static_cast<SOCKET>(native_socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof on) != 0)
    ec.assign(::WSAGetLastError(), std::system_category());
}

}  // namespace hv
