// The UDP receiver's every-address binding on real loopback sockets: IPv4
// senders in dotted form and IPv6 senders on one socket.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <string>
#include <vector>

#include "platform/udp_server.h"
#include "support/run_loop.h"
#include "support/udp_peer.h"

namespace hv {
namespace {

// A server on one port of both families that records each datagram's sender.
class UdpServerAddresses : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Bindings().emplace_back("", 0);
    server.OnUDPRead = [this](TIdUDPServer&, std::string_view, TIdSocketHandle& b) { peers.push_back(b.PeerIP()); };
    server.SetActive(true);
    port = server.Bindings()[0].Port();
  }

  EventLoop loop;
  TIdUDPServer server{loop};
  std::vector<std::string> peers;
  std::uint16_t port = 0;
};

// An empty address takes both families on one port; IPv4 senders keep their
// dotted form, IPv6 ones show their IPv6 text.
TEST_F(UdpServerAddresses, AnEmptyAddressTakesIPv4AndIPv6Senders) {
  test::UdpPeer four;
  four.SendTo("x", port);
  ASSERT_TRUE(test::RunLoopUntil(loop, [&] { return peers.size() == 1; }));
  EXPECT_EQ(peers[0], "127.0.0.1");

  asio::io_context io;
  asio::ip::udp::socket six(io);
  std::error_code ec;
  six.open(asio::ip::udp::v6(), ec);
  if (!ec) six.send_to(asio::buffer("y", 1), {asio::ip::make_address("::1"), port}, 0, ec);
  if (ec) GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_TRUE(test::RunLoopUntil(loop, [&] { return peers.size() == 2; }));
  EXPECT_EQ(peers[1], "::1");
}

// Senders that change from datagram to datagram inside one read: each
// datagram names its own sender, in both families.
TEST_F(UdpServerAddresses, EachDatagramOfABurstNamesItsOwnSender) {
  test::UdpPeer one;
  test::UdpPeer two(0, "127.0.0.2");
  asio::io_context io;
  asio::ip::udp::socket six(io);
  std::error_code ec;
  six.open(asio::ip::udp::v6(), ec);
  std::vector<std::string> expected = {"127.0.0.1", "127.0.0.2", "127.0.0.1", "127.0.0.1"};
  // Queued before the loop runs, so that one read takes them all.
  one.SendTo("a", port);
  two.SendTo("b", port);
  one.SendTo("c", port);
  one.SendTo("d", port);
  if (!ec) six.send_to(asio::buffer("e", 1), {asio::ip::make_address("::1"), port}, 0, ec);
  if (!ec) expected.emplace_back("::1");
  one.SendTo("f", port);
  expected.emplace_back("127.0.0.1");
  ASSERT_TRUE(test::RunLoopUntil(loop, [&] { return peers.size() == expected.size(); }));
  EXPECT_EQ(peers, expected);
}

}  // namespace
}  // namespace hv
