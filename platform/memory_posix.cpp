// glibc keeps freed memory of its arenas for reuse: malloc_trim gives the
// free pages back, so a drained queue no longer counts in the RSS.
#include "platform/memory.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace hv {

void ReturnFreeMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace hv
