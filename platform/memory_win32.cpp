// The Windows heap decommits large freed blocks by itself: nothing to ask.
#include "platform/memory.h"

namespace hv {

void ReturnFreeMemory() {}

}  // namespace hv
