// The value of --http.
#include "daemon/http/http_endpoint.h"

#include "daemon/listeners.h"

namespace hv {

HttpEndpoint ParseHttpOption(std::string_view value) {
  // The same [ADDR]:PORT reading as the listener options.
  const ListenerSpec spec = ParseListenerOption("--http", value);
  return HttpEndpoint{spec.address.empty() ? std::string("127.0.0.1") : spec.address, spec.port};
}

}  // namespace hv
