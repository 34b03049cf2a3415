// Windows form of the test UDP peer, on Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "support/udp_peer.h"

namespace hv::test {

namespace {

// Winsock is started once for the test program and left running.
void StartWinsock() {
  // The static is initialised by the first call only. Its result is kept, so after a failed start
  // later calls throw as well.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("WSAStartup failed");
}

// Reads the calling thread's last Winsock error, so call it right after the failed call, before
// another one replaces the code.
std::string LastError(const std::string& what) { return what + ": error " + std::to_string(WSAGetLastError()); }

sockaddr_in MakeAddress(const std::string& ip, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) throw std::runtime_error("bad address " + ip);
  return a;
}

// The member is a plain integer, which keeps Winsock's headers out of the class's header; this
// turns it back into a SOCKET.
SOCKET Native(std::intptr_t socket) { return static_cast<SOCKET>(socket); }

}  // namespace

UdpPeer::UdpPeer(std::uint16_t port, const std::string& ip) {
  StartWinsock();
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) throw std::runtime_error(LastError("socket"));
  socket_ = static_cast<std::intptr_t>(s);
  // Asks for 8 MiB; the result is not checked, so a smaller buffer goes unnoticed.
  int size = 8 << 20;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
  // A datagram that earlier went to a closed port must not fail the next read.
  BOOL report_reset = FALSE;
  DWORD ignored = 0;
  // With the report left on, recvfrom would fail with WSAECONNRESET and Receive would return
  // nothing although no time ran out.
  WSAIoctl(s, _WSAIOW(IOC_VENDOR, 12) /* SIO_UDP_CONNRESET */, &report_reset, sizeof report_reset, nullptr, 0, &ignored,
           nullptr, nullptr);
  sockaddr_in a = MakeAddress(ip, port);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // The text is built before closesocket, which can change the last error.
    const std::string text = LastError("bind " + ip + ":" + std::to_string(port));
    closesocket(s);
    throw std::runtime_error(text);
  }
  int len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

UdpPeer::~UdpPeer() {
  // INVALID_SOCKET converts to -1, the member's initial value, so -1 means there is nothing to
  // close.
  if (socket_ != -1) closesocket(Native(socket_));
}

std::optional<Datagram> UdpPeer::Receive(std::chrono::milliseconds timeout) {
  WSAPOLLFD p{Native(socket_), POLLRDNORM, 0};
  // Both a timeout and a failed poll give nothing; the caller cannot tell them apart.
  if (WSAPoll(&p, 1, static_cast<INT>(timeout.count())) <= 0) return std::nullopt;
  std::string buffer(65536, '\0');
  sockaddr_in from{};
  int len = sizeof from;
  const int n = recvfrom(Native(socket_), buffer.data(), static_cast<int>(buffer.size()), 0,
                         reinterpret_cast<sockaddr*>(&from), &len);
  // SOCKET_ERROR is -1; a result of 0 is an empty datagram and is returned as one.
  if (n < 0) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(n));
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
  return Datagram{buffer, ip, ntohs(from.sin_port)};
}

void UdpPeer::SendTo(const std::string& data, std::uint16_t port, const std::string& ip) {
  sockaddr_in a = MakeAddress(ip, port);
  if (sendto(Native(socket_), data.data(), static_cast<int>(data.size()), 0, reinterpret_cast<sockaddr*>(&a),
             sizeof a) != static_cast<int>(data.size()))
    throw std::runtime_error(LastError("sendto"));
}

// The number stays free only until another socket takes it, since the probe is closed on return.
std::uint16_t FreeUdpPort() {
  UdpPeer probe;
  return probe.Port();
}

}  // namespace hv::test
