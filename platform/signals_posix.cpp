// POSIX signal settings.
#include <signal.h>

#include "platform/signals.h"

namespace hv {

void IgnoreBrokenPipeSignal() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace hv
