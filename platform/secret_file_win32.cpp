// Windows: no permission bits; the access list of the file's folder rules.
#include "platform/secret_file.h"

namespace hv {

bool OthersMayAccess(const std::string&) { return false; }

}  // namespace hv
