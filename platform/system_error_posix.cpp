// The system's text of an errno value.
#include <cstring>

#include "platform/system_error.h"

namespace hv {

std::string SystemMessage(int code) { return ::strerror(code); }

}  // namespace hv
