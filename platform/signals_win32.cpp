// Windows has no broken-pipe signal: a write to a closed pipe fails with an
// error code of its own, so there is nothing to set.
#include "platform/signals.h"

namespace hv {

void IgnoreBrokenPipeSignal() {}

}  // namespace hv
