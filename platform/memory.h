// Handing memory the allocator holds free back to the system, after a large
// buffer (a drained forwarding queue) has been released.
#pragma once

namespace hv {

// Asks the allocator to return its free memory to the system. Costs a walk
// over the heap: call it after freeing megabytes, never per message.
void ReturnFreeMemory();

}  // namespace hv
