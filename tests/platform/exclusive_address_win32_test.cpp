// A port the daemon listens on is its own on Windows: another socket cannot
// bind it, not even one that asks to share it or names a more specific
// address.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include "platform/event_loop.h"
#include "platform/udp_server.h"
#include "support/udp_peer.h"

namespace hv {
namespace {

// Binds a fresh UDP socket to ip:port, with SO_REUSEADDR when asked; the
// Winsock error, or 0 when the bind succeeded.
int BindError(const char* ip, std::uint16_t port, bool reuse) {
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return -1;
  if (reuse) {
    const BOOL on = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, ip, &address.sin_addr);
  const int result = ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = result == 0 ? 0 : ::WSAGetLastError();
  ::closesocket(s);
  return error;
}

TEST(ExclusiveAddress, no_other_socket_binds_the_port_of_an_active_server) {
  test::UdpPeer winsock_up;  // makes sure Winsock is started for the raw calls
  const std::uint16_t port = test::FreeUdpPort();
  EventLoop loop;
  TIdUDPServer server(loop);
  server.SetDefaultPort(port);
  server.SetActive(true);
  // A socket that asks to share the address is refused outright.
  struct Case {
    const char* ip;
    bool reuse;
    int error;
  } cases[] = {{"0.0.0.0", false, WSAEADDRINUSE},
               {"0.0.0.0", true, WSAEACCES},
               {"127.0.0.1", false, WSAEADDRINUSE},
               {"127.0.0.1", true, WSAEACCES}};
  for (const Case& c : cases) EXPECT_EQ(BindError(c.ip, port, c.reuse), c.error) << c.ip << " " << c.reuse;
  server.SetActive(false);
  EXPECT_EQ(BindError("127.0.0.1", port, false), 0);  // free again once the server lets go
}

}  // namespace
}  // namespace hv
