// Splitting of "host:port" texts.
#include "util/HostPort.h"

#include "platform/resolver.h"
#include "util/Utils.h"

namespace hv {

// Tries three readings in order: brackets, a bare IPv6 address, then fields between colons;
// JoinHostPort adds the brackets the first one needs.
HostPortText SplitHostPort(std::string_view text) {
  HostPortText result;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close != std::string_view::npos) {
      result.host.assign(text.substr(1, close - 1));
      std::string_view rest = text.substr(close + 1);
      if (!rest.empty() && rest.front() == ':') result.port = GetField(0, ':', rest.substr(1));
      return result;
    }
  }
  // Must precede the field split, which would cut 2001:db8::1 down to the host 2001.
  if (IsIPv6Text(text)) {
    result.host.assign(text);
    return result;
  }
  result.host = GetField(0, ':', text);
  result.port = GetField(1, ':', text);
  return result;
}

std::string JoinHostPort(std::string_view host, std::uint16_t port) {
  std::string text = host.empty() ? std::string("*") : std::string(host);
  // Without brackets the port would look like one more group of the address.
  if (text.find(':') != std::string::npos) text = "[" + text + "]";
  return text + ":" + std::to_string(port);
}

}  // namespace hv
