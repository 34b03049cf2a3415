// Tells a service manager how the daemon stands.
#pragma once

namespace hv {

// Under systemd (NOTIFY_SOCKET set): "READY=1" once the daemon receives,
// "STOPPING=1" when it begins to end. Nothing without a service manager that
// listens; failures are ignored, as the daemon runs on without one.
void NotifyServiceManager(const char* state);

}  // namespace hv
