// The text of socket errors, shared by the UDP server and client.
#include "platform/udp_socket_io.h"

#include "platform/errors.h"

namespace hv {

std::string SocketErrorText(std::string_view what, const std::error_code& ec) {
  std::string text(what);
  text += ": ";
  text += std::to_string(ec.value());
  text += " (";
  text += ec.message();
  text += ")";
  return text;
}

void RaiseSocketError(std::string_view what, const std::error_code& ec) {
  throw EIdSocketError(SocketErrorText(what, ec), ec.value());
}

}  // namespace hv
