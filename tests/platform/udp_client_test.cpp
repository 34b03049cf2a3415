// The UDP client on real loopback sockets: host resolution at every send,
// one datagram per text, one socket kept between sends, and its errors.
#include "platform/udp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "support/udp_peer.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using test::UdpPeer;

// The peer binds its own loopback port, and SetUp points the client at it before each test. Tests
// that need another host call SetHost again.
class UdpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
  }
  // Declared before the client, which is constructed from it; members are destroyed in reverse
  // order, so the loop also outlives the client.
  EventLoop loop;
  TIdUDPClient client{loop};
  UdpPeer peer;
};

TEST_F(UdpClientTest, SendsTheBytesAsOneDatagramToEveryFormOfLocalhost) {
  for (const char* host : {"127.0.0.1", "localhost", "LoCaLhOsT", "LOCALHOST"}) {
    client.SetHost(host);
    // The length is passed because the text has a nul inside: 4 + 1 + 8 = 13 bytes. Built from the
    // bare literal, the string would end after "text".
    client.Send(std::string("text\0with nul", 13));
    auto got = peer.Receive();
    ASSERT_TRUE(got) << host;
    EXPECT_EQ(got->data, std::string("text\0with nul", 13)) << host;
    EXPECT_EQ(got->peer_ip, "127.0.0.1") << host;
  }
}

TEST_F(UdpClientTest, KeepsOneSocketBetweenSendsUntilDeactivated) {
  EXPECT_FALSE(client.Active());
  client.Send("one");
  client.Send("two");
  EXPECT_TRUE(client.Active());
  auto one = peer.Receive();
  auto two = peer.Receive();
  ASSERT_TRUE(one && two);
  EXPECT_NE(one->peer_port, 0);
  // The system picks a source port when a socket first sends, so equal ports on both datagrams
  // show that both left through the same socket.
  EXPECT_EQ(one->peer_port, two->peer_port);

  client.SetActive(false);
  EXPECT_FALSE(client.Active());
  client.Send("three");  // opens a new socket
  auto three = peer.Receive();
  ASSERT_TRUE(three);
  EXPECT_EQ(three->data, "three");
}

TEST_F(UdpClientTest, SendsAnEmptyDatagram) {
  client.Send("");
  auto got = peer.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, "");
}

TEST_F(UdpClientTest, AnUnresolvableHostRaisesAndSendsNothing) {
  client.SetHost("no-such-host.invalid");
  EXPECT_THROW(client.Send("lost"), EIdSocketError);
  client.SetHost("127.0.0.1");
  // Datagrams queue at the peer in order, so if "lost" had gone out, the Receive below would
  // return it instead of the marker.
  client.Send("marker");
  auto got = peer.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, "marker");
}

TEST_F(UdpClientTest, ADatagramTooLargeForTheSystemRaisesPackageSizeTooBig) {
  try {
    // A UDP length field has 16 bits, so 70000 bytes can never fit in one datagram, whatever the
    // system's buffers are.
    client.Send(std::string(70000, 'x'));
    FAIL() << "a 70000-byte datagram was sent";
  } catch (const EIdPackageSizeTooBig& e) {
    EXPECT_STREQ(e.what(), "Package Size Too Big.");
  }
  client.Send("fits");
  auto got = peer.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, "fits");
}

TEST_F(UdpClientTest, SendAllSendsEachTextAsOneDatagramInOrderUpToTheFirstFailure) {
  std::vector<std::string> texts;
  for (int i = 0; i < 70; ++i) texts.push_back("datagram " + std::to_string(i));  // more than one system call takes
  // Replaced before the views are taken, since a view made earlier would still refer to the old
  // text. Index 66 leaves texts 0 to 65 in front of it, hence the expected count of 66.
  texts[66] = std::string(70000, 'x');                                            // too large for any datagram
  std::vector<std::string_view> views(texts.begin(), texts.end());
  std::size_t sent = 0;
  EXPECT_THROW(client.SendAll(views.data(), views.size(), &sent), EIdPackageSizeTooBig);
  EXPECT_EQ(sent, 66u);
  for (int i = 0; i < 66; ++i) {
    auto got = peer.Receive();
    ASSERT_TRUE(got) << i;
    EXPECT_EQ(got->data, texts[i]);
  }
  // Texts 67 to 69 would fit, so silence here shows that SendAll stops at the failure and does not
  // skip over it.
  EXPECT_FALSE(peer.Receive(300ms)) << "nothing after the datagram that failed";

  client.SetHost("no-such-host.invalid");
  // The count of sent texts is optional and is left out here.
  EXPECT_THROW(client.SendAll(views.data(), 1), EIdSocketError);
  EXPECT_FALSE(peer.Receive(300ms));
}

TEST_F(UdpClientTest, ABroadcastAddressIsRefusedUnlessBroadcastIsEnabled) {
  client.SetHost("255.255.255.255");
  try {
    client.Send("to everyone");
    FAIL() << "sent to the broadcast address without the broadcast option";
  } catch (const EIdSocketError& e) {
    EXPECT_NE(e.LastError(), 0);
    EXPECT_NE(std::string(e.what()).find("255.255.255.255"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace hv
