// Linux: the last column of /proc/net/udp and /proc/net/udp6 counts each
// socket's drops. Read only when asked (a scrape), never on the receive
// path; SO_RXQ_OVFL would give the same count per read at the cost of a
// control message on every datagram.
#include "platform/socket_drops.h"

#include <fstream>
#include <sstream>
#include <string>

namespace hv {

namespace {

// Adds the drops of the table's sockets whose local port is `port`; false
// when the table cannot be read.
bool AddDrops(const char* table, std::uint16_t port, std::uint64_t& total) {
  std::ifstream in(table);
  if (!in) return false;
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops"
    std::istringstream fields(line);
    std::string slot, local;
    fields >> slot >> local;
    const std::size_t colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
    std::string field, last;
    while (fields >> field) last = field;
    total += std::stoull(last);
  }
  return true;
}

}  // namespace

std::optional<std::uint64_t> UdpKernelDrops(std::uint16_t port) {
  std::uint64_t total = 0;
  try {
    const bool v4 = AddDrops("/proc/net/udp", port, total);
    const bool v6 = AddDrops("/proc/net/udp6", port, total);
    if (!v4 && !v6) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;  // a table of another shape
  }
  return total;
}

}  // namespace hv
