// Windows form of sending many datagrams: one send_to each, Winsock has no
// call that sends several.
#include "platform/udp_send_batch.h"

namespace hv {

std::size_t SendDatagrams(asio::ip::udp::socket& socket, const asio::ip::udp::endpoint& destination,
                          const std::string_view* datagrams, std::size_t count, std::error_code& ec, bool& short_sent) {
  ec.clear();
  short_sent = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t sent = socket.send_to(asio::buffer(datagrams[i].data(), datagrams[i].size()), destination, 0, ec);
    if (ec) return i;
    if (sent != datagrams[i].size()) {
      short_sent = true;
      return i;
    }
  }
  return count;
}

}  // namespace hv
