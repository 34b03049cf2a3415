// The syslog receiver on real loopback sockets: one OnSyslog per datagram
// with a freshly decoded message, the 1024-byte cut, oversized datagrams,
// handlers that raise, and running without a handler.
#include "syslog/IdSysLogServer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/errors.h"
#include "support/run_loop.h"
#include "support/udp_peer.h"

namespace hv {
namespace {

using test::RunLoopUntil;
using test::UdpPeer;

// What a handler saw of one message; the message itself dies with the event.
struct Seen {
  // The defaults stay visible when a handler fills only some fields, as the one in
  // AHandlerThatRaisesDoesNotStopReception does; no PRI value is negative.
  int pri = -1;
  std::string hostname;
  std::string raw;
  std::string text;
  std::string peer;
  DateTime time_stamp;
  // Taken from the socket handle, while peer comes from the message, so a test can check the two
  // sources against each other.
  std::string binding_peer_ip;
  std::uint16_t binding_peer_port = 0;
};

class SyslogServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port, so test runs don't collide and need no right to
    // bind 514.
    server.Bindings().emplace_back("127.0.0.1", 0);
    server.OnSyslog = [this](TIdSyslogServer&, TIdSysLogMessage& m, TIdSocketHandle& b) {
      seen.push_back(
          {m.Pri(), m.Hostname(), m.RawMessage(), m.Msg().Text(), m.Peer(), m.TimeStamp(), b.PeerIP(), b.PeerPort()});
    };
    server.SetActive(true);
  }
  // Only meaningful once the server is active, when the chosen port has replaced the 0. Entry 0
  // remains the first binding even after SetUp runs again and appends another.
  std::uint16_t Port() const { return server.Bindings()[0].Port(); }
  // True as soon as at least count messages are there. A test that needs an exact number must
  // check the size itself.
  bool WaitForSeen(std::size_t count) {
    return RunLoopUntil(loop, [&] { return seen.size() >= count; });
  }

  // Declared before the server, which takes it in its constructor, and therefore destroyed after
  // it.
  EventLoop loop;
  TIdSyslogServer server{loop};
  std::vector<Seen> seen;
  UdpPeer peer;
};

// The server is never activated here, so the test doesn't bind the privileged port.
TEST(SyslogServer, ListensOnPort514ByDefault) {
  EventLoop loop;
  TIdSyslogServer server(loop);
  EXPECT_EQ(server.DefaultPort(), 514);
  EXPECT_EQ(server.BufferSize(), 8192u);
  EXPECT_FALSE(server.Active());
}

TEST_F(SyslogServerTest, DecodesADatagramAndNamesItsSender) {
  peer.SendTo("<165>Oct 11 22:14:15 mymachine su[77]: 'su root' failed", Port());
  ASSERT_TRUE(WaitForSeen(1));
  // 165 is facility 20 times 8 plus severity 5.
  EXPECT_EQ(seen[0].pri, 165);
  EXPECT_EQ(seen[0].hostname, "mymachine");
  EXPECT_EQ(seen[0].text, "su[77]: 'su root' failed");
  EXPECT_EQ(seen[0].peer, "127.0.0.1");
  EXPECT_EQ(seen[0].binding_peer_ip, "127.0.0.1");
  EXPECT_EQ(seen[0].binding_peer_port, peer.Port());
}

TEST_F(SyslogServerTest, AnEmptyDatagramGivesOneMessageOfDefaults) {
  peer.SendTo("", Port());
  ASSERT_TRUE(WaitForSeen(1));
  // Without a PRI the message gets 13, facility 1 times 8 plus severity 5, and the sender's
  // address stands in for the host name.
  EXPECT_EQ(seen[0].pri, 13);
  EXPECT_EQ(seen[0].hostname, "127.0.0.1");
  EXPECT_EQ(seen[0].text, "");
  EXPECT_EQ(seen[0].time_stamp.year, NowLocal().year);
}

TEST_F(SyslogServerTest, EveryDatagramStartsFromAFreshMessage) {
  peer.SendTo("<165>Oct 11 22:14:15 mymachine su[77]: first", Port());
  peer.SendTo("", Port());
  ASSERT_TRUE(WaitForSeen(2));
  // Proves that the first stamp was really decoded; otherwise the comparison of the two stamps
  // below would show nothing.
  ASSERT_EQ(seen[0].time_stamp.month, 10);
  EXPECT_EQ(seen[1].pri, 13);
  EXPECT_EQ(seen[1].hostname, "127.0.0.1");
  EXPECT_EQ(seen[1].raw, "");
  EXPECT_EQ(seen[1].text, "");
  EXPECT_EQ(seen[1].time_stamp.year, NowLocal().year);
  // The year check alone could pass with a leftover stamp, because "Oct 11" carries no year.
  EXPECT_NE(seen[1].time_stamp, seen[0].time_stamp);
}

TEST_F(SyslogServerTest, KeepsTheFirst1024BytesOfALongDatagram) {
  std::string datagram = "<13>";
  // Running digits rather than one repeated letter, so that a cut starting at the wrong offset
  // would show. All are ASCII, so the cut falls at exactly 1024.
  for (int i = 0; datagram.size() < 1500; ++i) datagram += std::to_string(i % 10);
  peer.SendTo(datagram, Port());
  ASSERT_TRUE(WaitForSeen(1));
  EXPECT_EQ(seen[0].raw, datagram.substr(0, 1024));
}

TEST_F(SyslogServerTest, ADatagramLongerThanTheBufferGivesNoEventAndTheNextArrives) {
  // 4 + 8996 = 9000 bytes, more than the 8192-byte buffer.
  peer.SendTo("<13>" + std::string(8996, 'x'), Port());
  peer.SendTo("<13>next", Port());
  ASSERT_TRUE(WaitForSeen(1));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].raw, "<13>next");
}

TEST_F(SyslogServerTest, AHandlerThatRaisesDoesNotStopReception) {
  int calls = 0;
  // Replaces the fixture's handler. The count goes up before anything can throw, and seen grows
  // only at the end, so waiting for one entry means waiting for the third datagram.
  server.OnSyslog = [&](TIdSyslogServer&, TIdSysLogMessage& m, TIdSocketHandle&) {
    ++calls;
    if (m.Msg().Text().find("runtime") != std::string::npos) throw std::runtime_error("handler failed");
    // A bracketed part that is not a number fails when the handler reads PID.
    (void)m.Msg().PID();
    Seen fine;
    fine.raw = m.RawMessage();
    seen.push_back(fine);
  };
  peer.SendTo("<13>Oct 11 22:14:15 host tag[abc]: bad pid", Port());
  peer.SendTo("<13>Oct 11 22:14:15 host tag: runtime", Port());
  peer.SendTo("<13>Oct 11 22:14:15 host tag[5]: fine", Port());
  ASSERT_TRUE(WaitForSeen(1));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(seen[0].raw, "<13>Oct 11 22:14:15 host tag[5]: fine");
}

TEST_F(SyslogServerTest, WithoutAHandlerDatagramsAreReadAndDropped) {
  server.OnSyslog = nullptr;
  int raw_reads = 0;
  // With no OnSyslog set, this count is the only sign that the datagram has been read.
  server.OnUDPRead = [&](TIdUDPServer&, std::string_view, TIdSocketHandle&) { ++raw_reads; };
  peer.SendTo("<13>dropped", Port());
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return raw_reads == 1; }));

  SetUp();  // a handler again; the dropped datagram must not come back
  peer.SendTo("<13>kept", Port());
  ASSERT_TRUE(WaitForSeen(1));
  // Had the dropped datagram been kept for later, it would be the first entry here.
  EXPECT_EQ(seen[0].raw, "<13>kept");
}

TEST_F(SyslogServerTest, RaisesOnUDPReadWithTheRawBytesBeforeOnSyslog) {
  // Both handlers append to the same list, so its order is the order of the events.
  std::vector<std::string> order;
  server.OnUDPRead = [&](TIdUDPServer&, std::string_view data, TIdSocketHandle&) {
    order.push_back("raw " + std::string(data.size() > 10 ? "long" : data));
  };
  server.OnSyslog = [&](TIdSyslogServer&, TIdSysLogMessage& m, TIdSocketHandle&) {
    order.push_back("syslog " + std::to_string(m.RawMessage().size()));
  };
  peer.SendTo("<13>x", Port());
  peer.SendTo(std::string(2000, 'y'), Port());
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return order.size() == 4; }));
  // The 2000 bytes without a PRI still give a message, cut to 1024; "<13>x" is 5 bytes and stays
  // whole.
  EXPECT_EQ(order, (std::vector<std::string>{"raw <13>x", "syslog 5", "raw long", "syslog 1024"}));
}

}  // namespace
}  // namespace hv
