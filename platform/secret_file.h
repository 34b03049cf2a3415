// Files that hold a secret (a bearer token, a key) must not be readable by
// other users: a secret that others could read is refused, not used.
#pragma once

#include <string>

namespace hv {

// True when users other than the owner may read or write the file (any
// group or other permission bit, as OpenSSH refuses a private key). Always
// false on Windows, where the folder's access list governs instead.
bool OthersMayAccess(const std::string& path);

}  // namespace hv
