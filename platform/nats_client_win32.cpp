// No NATS client for Windows builds: Debian has no libnats for MinGW. The
// daemon refuses nats:// rules before it would get here.
#include "platform/errors.h"
#include "platform/nats_client.h"

namespace hv {

bool NatsClientAvailable() { return false; }

std::unique_ptr<JetStreamPublisher> JetStreamPublisher::Start(const NatsConnectSettings&, ResultHandler,
                                                              StateHandler) {
  throw Exception("NATS is not available in the Windows build");
}

}  // namespace hv
