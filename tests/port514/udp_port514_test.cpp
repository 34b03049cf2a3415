// The receiver and the sender on the real syslog port 514 of the loopback
// address; these tests never run at the same time as others that bind 514.
#include <gtest/gtest.h>

#include <string>

#include "support/run_loop.h"
#include "support/system.h"
#include "support/udp_peer.h"
#include "syslog/IdSysLog.h"
#include "syslog/IdSysLogServer.h"

namespace hv {
namespace {

using test::RunLoopUntil;
using test::UdpPeer;

// With no binding added beforehand, activation itself has to create one: its IP stays empty,
// meaning every local address, and its port is 514.
TEST(SyslogPort514, AReceiverWithoutBindingsListensOnPort514OfEveryLocalAddress) {
  EventLoop loop;
  TIdSyslogServer server(loop);
  std::string raw;
  std::string peer_ip;
  // The handler copies out what the checks need. `raw` doubles as the arrival flag: the loop runs
  // until it is no longer empty.
  server.OnSyslog = [&](TIdSyslogServer&, TIdSysLogMessage& m, TIdSocketHandle& binding) {
    raw = m.RawMessage();
    peer_ip = binding.PeerIP();
  };
  server.SetActive(true);
  ASSERT_EQ(server.Bindings().size(), 1u);
  EXPECT_EQ(server.Bindings()[0].IP(), "");
  EXPECT_EQ(server.Bindings()[0].Port(), 514);

  UdpPeer peer;
  peer.SendTo("<13>over 514", 514, "127.0.0.1");
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return !raw.empty(); }));
  EXPECT_EQ(raw, "<13>over 514");
  EXPECT_EQ(peer_ip, "127.0.0.1");

  // 127.0.0.2 is another address of this host; the binding covers it too.
  if (const std::string wine = test::WineVersion(); !wine.empty())
    GTEST_SKIP() << "Wine (" << wine << ") sends from a socket bound to 127.0.0.2 with the source address 127.0.0.1";
  // Without this reset the wait below would end at once on the first message's text, with
  // `peer_ip` still 127.0.0.1.
  raw.clear();
  UdpPeer other_source(0, "127.0.0.2");
  other_source.SendTo("<13>to another address", 514, "127.0.0.2");
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return !raw.empty(); }));
  EXPECT_EQ(peer_ip, "127.0.0.2");

  // `server` is still active and holds port 514, so the default binding of `second` must collide
  // with it.
  TIdSyslogServer second(loop);
  try {
    second.SetActive(true);
    FAIL() << "a second receiver bound port 514";
  } catch (const EIdCouldNotBindSocket& e) {
    EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
  }
}

TEST(SyslogPort514, TheSenderSendsToLocalhostPort514ByDefault) {
  // Bound before anything is sent, so the datagram waits in this socket until Receive() reads it.
  UdpPeer receiver(514);
  EventLoop loop;
  TIdSysLog sender(loop);
  sender.SetHost("localhost");
  TIdSysLogMessage message("h");
  message.SetPri(13);
  message.Msg().SetText("x");
  sender.SendLogMessage(message, true);
  auto got = receiver.Receive();
  ASSERT_TRUE(got);
  // The header comes from the message itself, which leaves the priority in brackets and the single
  // space before the text as the parts fixed here.
  EXPECT_EQ(got->data, "<13>" + message.EncodeHeader() + " x");
  EXPECT_EQ(got->peer_ip, "127.0.0.1");
}

}  // namespace
}  // namespace hv
