// The value of --http.
#include "daemon/http/http_endpoint.h"

#include "daemon/listeners.h"

namespace hv {

HttpEndpoint ParseHttpOption(std::string_view value, std::string_view option) {
  // The same [ADDR]:PORT reading as the listener options.
  const ListenerSpec spec = ParseListenerOption(std::string(option), value);
  return HttpEndpoint{spec.address.empty() ? std::string("127.0.0.1") : spec.address, spec.port, option == "--https"};
}

}  // namespace hv
