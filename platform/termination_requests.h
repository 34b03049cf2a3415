// Internal to the platform layer: where requests to end that arrive on
// threads of the system (the Windows console's control events, the service
// manager's stop) are delivered. The ControlEvents object that lives
// registers itself; RequestTermination (platform/signals.h) posts to it.
#pragma once

#include <functional>

#include "platform/event_loop.h"

namespace hv {

// From now on requests reach `deliver`, run on `loop`. The latest object
// registered takes them; `key` names it for the unregistering.
void RegisterTerminationTarget(const void* key, EventLoop& loop, std::function<void(int signal_number)> deliver);
// No request reaches `key`'s object once this returns.
void UnregisterTerminationTarget(const void* key);

}  // namespace hv
