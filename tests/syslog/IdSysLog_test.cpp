// The syslog sender on real loopback sockets: the datagram of one message,
// the refreshed time stamp, the 1024-byte cut and a host that cannot be
// resolved.
#include "syslog/IdSysLog.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/datetime.h"
#include "platform/errors.h"
#include "support/udp_peer.h"

namespace hv {
namespace {

using test::UdpPeer;

class SyslogSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sender.SetHost("localhost");
    sender.SetPort(peer.Port());
    message.SetPri(13);
    message.Msg().SetText("x");
  }
  // Midnight of this year's first of January: a stamp the sender must keep
  // unless asked to refresh it.
  static DateTime NewYear() {
    DateTime t;
    t.year = NowLocal().year;
    t.month = 1;
    t.day = 1;
    return t;
  }

  EventLoop loop;
  TIdSysLog sender{loop};
  TIdSysLogMessage message{"h"};
  UdpPeer peer;
};

TEST(SyslogSender, SendsToPort514ByDefault) {
  EventLoop loop;
  TIdSysLog sender(loop);
  EXPECT_EQ(sender.Port(), 514);
  EXPECT_EQ(sender.Host(), "");
}

TEST_F(SyslogSenderTest, WithoutRefreshTheDatagramCarriesTheMessagesTimeStamp) {
  message.SetTimeStamp(NewYear());
  sender.SendLogMessage(message, false);
  auto got = peer.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, "<13>Jan  1 00:00:00 h x");
  EXPECT_EQ(got->peer_ip, "127.0.0.1");
}

TEST_F(SyslogSenderTest, WithRefreshTheMessageTakesTheCurrentTimeBeforeSending) {
  message.SetTimeStamp(NewYear());
  const DateTime before = NowLocal();
  sender.SendLogMessage(message, true);
  const DateTime after = NowLocal();
  EXPECT_GE(message.TimeStamp(), before);
  EXPECT_LE(message.TimeStamp(), after);
  auto got = peer.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, "<13>" + message.EncodeHeader() + " x");
}

TEST_F(SyslogSenderTest, CutsTheDatagramTo1024Bytes) {
  message.Msg().SetText(std::string(2000, 'm'));
  sender.SendLogMessage(message, true);
  auto got = peer.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data.size(), 1024u);
  EXPECT_EQ(got->data.back(), 'm');
}

TEST_F(SyslogSenderTest, AnUnresolvableHostRaisesAfterTheRefreshAndSendsNothing) {
  message.SetTimeStamp(NewYear());
  sender.SetHost("no-such-host.invalid");
  EXPECT_THROW(sender.SendLogMessage(message, true), EIdSocketError);
  EXPECT_NE(message.TimeStamp(), NewYear()) << "the refresh happens before the send fails";
  // Had anything gone out (say to 0.0.0.0, which is this host), it would
  // arrive before the marker.
  sender.SetHost("127.0.0.1");
  message.Msg().SetText("marker");
  sender.SendLogMessage(message, false);
  auto got = peer.Receive();
  ASSERT_TRUE(got);
  EXPECT_NE(got->data.find("marker"), std::string::npos) << got->data;
}

TEST_F(SyslogSenderTest, TwoSendsInARowUseTheSameLocalPort) {
  sender.SendLogMessage(message, true);
  sender.SendLogMessage(message, true);
  auto first = peer.Receive();
  auto second = peer.Receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->peer_port, second->peer_port);
}

}  // namespace
}  // namespace hv
