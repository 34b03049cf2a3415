// POSIX form of the test UDP peer.
#include "support/udp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace hv::test {

namespace {
sockaddr_in MakeAddress(const std::string& ip, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  // Takes dotted IPv4 text only; a name such as "localhost" throws.
  if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) throw std::runtime_error("bad address " + ip);
  return a;
}
}  // namespace

UdpPeer::UdpPeer(std::uint16_t port, const std::string& ip) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  socket_ = fd;
  // 8 << 20 is 8 MiB, room for bursts that arrive before Receive is called. It is a request: the
  // system may grant less, and the result is not checked.
  int size = 8 << 20;
  setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in a = MakeAddress(ip, port);
  if (bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // Saved first, because close may overwrite errno before the message is built.
    int e = errno;
    close(socket_);
    throw std::runtime_error("bind " + ip + ":" + std::to_string(port) + ": " + std::strerror(e));
  }
  // With port 0 the system picks a port in bind, so the real number has to be read back.
  socklen_t len = sizeof a;
  getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

UdpPeer::~UdpPeer() {
  if (socket_ >= 0) close(socket_);
}

std::optional<Datagram> UdpPeer::Receive(std::chrono::milliseconds timeout) {
  pollfd p{static_cast<int>(socket_), POLLIN, 0};
  // A timeout (0) and a poll error (negative) both come out as nothing.
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut.
  std::string buffer(65536, '\0');
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n = recvfrom(socket_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
  // Zero is not a failure: an empty datagram is returned with empty data.
  if (n < 0) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(n));
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
  return Datagram{buffer, ip, ntohs(from.sin_port)};
}

void UdpPeer::SendTo(const std::string& data, std::uint16_t port, const std::string& ip) {
  sockaddr_in a = MakeAddress(ip, port);
  if (sendto(socket_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) !=
      static_cast<ssize_t>(data.size()))
    throw std::runtime_error(std::string("sendto failed: ") + std::strerror(errno));
}

// The probe closes its socket on return, which frees the port but does not reserve it; bind it
// soon.
std::uint16_t FreeUdpPort() {
  UdpPeer probe;
  return probe.Port();
}

}  // namespace hv::test
