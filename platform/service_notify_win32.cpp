// Windows services report their state to the service control manager, which
// the service code does itself; a console run has nobody to tell.
#include "platform/service_notify.h"

namespace hv {

void NotifyServiceManager(const char*) {}

}  // namespace hv
