// systemd's readiness protocol through libsystemd.
#include <systemd/sd-daemon.h>

#include "platform/service_notify.h"

namespace hv {

void NotifyServiceManager(const char* state) { ::sd_notify(0, state); }

}  // namespace hv
