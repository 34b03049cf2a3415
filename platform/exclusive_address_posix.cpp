// POSIX systems never let a second socket bind an address in use without
// SO_REUSEADDR on both: there is nothing to ask for.
#include "platform/exclusive_address.h"

namespace hv {

void ClaimAddressExclusively(std::uint64_t, std::error_code& ec) { ec.clear(); }

}  // namespace hv
