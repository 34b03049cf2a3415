// The receive buffer of a listening socket: raised to 8 MiB where the system
// gives less, and a larger one (from net.core.rmem_default) kept as it is.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "platform/udp_socket_io.h"

namespace hv {
namespace {

int ReceiveBufferOf(asio::ip::udp::socket& socket) {
  int size = 0;
  socklen_t length = sizeof size;
  getsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVBUF, &size, &length);
  return size;
}

TEST(ReceiveBuffer, IsRaisedButNeverShrunk) {
  asio::io_context io;
  asio::ip::udp::socket small(io, asio::ip::udp::v4());
  int tiny = 4096;
  setsockopt(small.native_handle(), SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny);
  const int before = ReceiveBufferOf(small);
  EnlargeReceiveBuffer(small);
  EXPECT_GT(ReceiveBufferOf(small), before);

  asio::ip::udp::socket large(io, asio::ip::udp::v4());
  int big = 64 << 20;
  // Setting a buffer above net.core.rmem_max needs CAP_NET_ADMIN.
  if (setsockopt(large.native_handle(), SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big) != 0) {
    GTEST_SKIP() << "cannot give a socket a 64 MiB buffer without CAP_NET_ADMIN";
  }
  const int preset = ReceiveBufferOf(large);
  EnlargeReceiveBuffer(large);
  EXPECT_EQ(ReceiveBufferOf(large), preset);
}

}  // namespace
}  // namespace hv
