// The UDP server on real loopback sockets: what each datagram hands over,
// the size limit, errors of one datagram, bursts, binding failures and
// deactivation from inside a handler.
#include "platform/udp_server.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "support/run_loop.h"
#include "support/system.h"
#include "support/udp_peer.h"

namespace hv {
namespace {

using test::RunLoopUntil;
using test::UdpPeer;

// The handler gets its data as a view, so the bytes are copied here for checks that run after the
// handler has returned.
struct Received {
  std::string data;
  std::string peer_ip;
  std::uint16_t peer_port = 0;
};

// A server on an ephemeral loopback port that records what it hands over.
class UdpServerTest : public ::testing::Test {
 protected:
  // Port 0 lets the system choose a free port. The server is left inactive, so that each test can
  // set sizes, bindings or another handler before it activates.
  void SetUp() override {
    server.Bindings().emplace_back("127.0.0.1", 0);
    server.OnUDPRead = [this](TIdUDPServer&, std::string_view data, TIdSocketHandle& binding) {
      received.push_back({std::string(data), binding.PeerIP(), binding.PeerPort()});
    };
  }
  // Meaningful only after SetActive(true), since the binding starts with port 0 and gets its real
  // number when it is bound.
  std::uint16_t Port() const { return server.Bindings()[0].Port(); }
  // Runs the loop until at least this many datagrams are recorded. One read may hand over several,
  // so the count can pass the target; tests that need an exact number check the size themselves.
  bool WaitForCount(std::size_t count) {
    return RunLoopUntil(loop, [&] { return received.size() >= count; });
  }

  // Comes before the server, which is constructed from it and so is destroyed first.
  EventLoop loop;
  TIdUDPServer server{loop};
  std::vector<Received> received;
  UdpPeer peer;
};

TEST_F(UdpServerTest, HandsOverEachDatagramWithItsSender) {
  server.SetActive(true);
  ASSERT_NE(Port(), 0) << "the bound port is written back to the binding";
  peer.SendTo("first", Port());
  // An empty datagram is an event like the others: without it the wait for three would fail.
  peer.SendTo("", Port());
  peer.SendTo(std::string("a\0b", 3), Port());
  ASSERT_TRUE(WaitForCount(3));
  EXPECT_EQ(received[0].data, "first");
  EXPECT_EQ(received[1].data, "");
  EXPECT_EQ(received[2].data, std::string("a\0b", 3));
  for (const auto& r : received) {
    EXPECT_EQ(r.peer_ip, "127.0.0.1");
    EXPECT_EQ(r.peer_port, peer.Port());
  }
}

TEST_F(UdpServerTest, DropsDatagramsLongerThanTheBufferSizeWithoutAnEvent) {
  server.SetActive(true);
  peer.SendTo(std::string(9000, 'x'), Port());
  // No size is set in this test, so the default limit of 8192 applies: 8193 is one byte over it
  // and 8192 just fits.
  peer.SendTo(std::string(8193, 'y'), Port());
  peer.SendTo(std::string(8192, 'z'), Port());
  peer.SendTo("after", Port());
  // The two long datagrams were sent first, so if either were handed over it would take the place
  // of the 'z' text at index 0.
  ASSERT_TRUE(WaitForCount(2));
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].data, std::string(8192, 'z'));
  EXPECT_EQ(received[1].data, "after");
}

TEST_F(UdpServerTest, HonoursASmallerBufferSize) {
  server.SetBufferSize(16);
  server.SetActive(true);
  peer.SendTo(std::string(17, 'x'), Port());
  peer.SendTo(std::string(16, 'y'), Port());
  ASSERT_TRUE(WaitForCount(1));
  EXPECT_EQ(received[0].data, std::string(16, 'y'));
}

TEST_F(UdpServerTest, HandsOverALongerDatagramCutToTheBufferSizeWhenAsked) {
  server.SetBufferSize(16);
  server.SetCutsLongDatagrams(true);
  server.SetActive(true);
  // 19 bytes against a limit of 16: the first 16 are handed over and "XYZ" is lost.
  peer.SendTo("0123456789abcdefXYZ", Port());
  peer.SendTo(std::string(16, 'y'), Port());
  ASSERT_TRUE(WaitForCount(2));
  EXPECT_EQ(received[0].data, "0123456789abcdef");
  EXPECT_EQ(received[1].data, std::string(16, 'y'));
}

TEST_F(UdpServerTest, AnErrorFromTheHandlerIsDiscardedAndReceptionGoesOn) {
  server.OnUDPRead = [this](TIdUDPServer&, std::string_view data, TIdSocketHandle&) {
    // Recorded before anything is thrown, so the failing datagrams count towards the three awaited
    // below.
    received.push_back({std::string(data), {}, 0});
    if (data == "bad") throw std::runtime_error("handler failed");
    // An int is not a std::exception, so the server has to catch every type for "good" to be
    // reached.
    if (data == "worse") throw 42;
  };
  server.SetActive(true);
  peer.SendTo("bad", Port());
  peer.SendTo("worse", Port());
  peer.SendTo("good", Port());
  ASSERT_TRUE(WaitForCount(3));
  EXPECT_EQ(received[2].data, "good");
}

TEST_F(UdpServerTest, ReceivesABurstInOrderWithoutLoss) {
  server.SetActive(true);
  constexpr int kCount = 3000;  // many batches and several wake-ups
  // The loop does not run during the sending, so the datagrams pile up in the socket's receive
  // buffer. They are kept to 1 to 4 bytes each.
  for (int i = 0; i < kCount; ++i) peer.SendTo(std::to_string(i), Port());
  ASSERT_TRUE(WaitForCount(kCount)) << "received " << received.size();
  // ASSERT rather than EXPECT, because one lost datagram would shift all later ones and report
  // thousands of failures.
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(received[i].data, std::to_string(i));
}

TEST_F(UdpServerTest, ServesSeveralBindings) {
  server.Bindings().emplace_back("127.0.0.1", 0);
  server.SetActive(true);
  const std::uint16_t second_port = server.Bindings()[1].Port();
  ASSERT_NE(second_port, Port());
  std::vector<std::uint16_t> local_ports;
  // The handler is replaced while the server is active. It refers to a local vector, so the loop
  // must not run once this test body has ended.
  server.OnUDPRead = [&](TIdUDPServer&, std::string_view data, TIdSocketHandle& binding) {
    received.push_back({std::string(data), binding.PeerIP(), binding.PeerPort()});
    local_ports.push_back(binding.Port());
  };
  peer.SendTo("one", Port());
  ASSERT_TRUE(WaitForCount(1));
  // Sent only after "one" has arrived: the two datagrams wait on different sockets, and nothing
  // fixes the order in which those are read.
  peer.SendTo("two", second_port);
  ASSERT_TRUE(WaitForCount(2));
  EXPECT_EQ(local_ports, (std::vector<std::uint16_t>{Port(), second_port}));
}

TEST_F(UdpServerTest, ASecondServerOnTheSamePortCannotBind) {
  server.SetActive(true);
  TIdUDPServer second(loop);
  second.Bindings().emplace_back("127.0.0.1", Port());
  try {
    second.SetActive(true);
    FAIL() << "the second activation succeeded";
  } catch (const EIdCouldNotBindSocket& e) {
    EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
  }
  EXPECT_FALSE(second.Active());
  // The failed activation must leave the first server's socket open and receiving.
  peer.SendTo("still served", Port());
  ASSERT_TRUE(WaitForCount(1));
}

TEST_F(UdpServerTest, AFailedActivationClosesTheBindingsAlreadyOpened) {
  const std::uint16_t taken_port = peer.Port();
  const std::uint16_t free_port = test::FreeUdpPort();
  TIdUDPServer failing(loop);
  failing.Bindings().emplace_back("127.0.0.1", free_port);
  // The taken port, held by the peer, comes second on purpose: the first binding is then already
  // open when the failure happens and has to be closed again.
  failing.Bindings().emplace_back("127.0.0.1", taken_port);
  EXPECT_THROW(failing.SetActive(true), EIdCouldNotBindSocket);
  EXPECT_FALSE(failing.Active());
  UdpPeer rebind(free_port);  // throws if the first binding stayed open
  EXPECT_EQ(rebind.Port(), free_port);
}

TEST_F(UdpServerTest, OtherBindFailuresCarryTheSystemError) {
  if (const std::string wine = test::WineVersion(); !wine.empty())
    GTEST_SKIP() << "Wine (" << wine
                 << ") lets a UDP socket bind 192.0.2.1, an address this host does not have: "
                    "bind answers 0";
  TIdUDPServer failing(loop);
  // An address this host does not have.
  failing.Bindings().emplace_back("192.0.2.1", 0);
  try {
    failing.SetActive(true);
    FAIL() << "bound to an address the host does not have";
  } catch (const EIdSocketError& e) {
    EXPECT_NE(e.LastError(), 0);
    EXPECT_NE(std::string(e.what()).find("192.0.2.1"), std::string::npos) << e.what();
  }
  TIdUDPServer malformed(loop);
  malformed.Bindings().emplace_back("not an address", 0);
  EXPECT_THROW(malformed.SetActive(true), EIdSocketError);
  EXPECT_FALSE(malformed.Active());
}

TEST_F(UdpServerTest, DeactivatingInsideTheHandlerEndsReceptionAndCanBeUndone) {
  server.OnUDPRead = [this](TIdUDPServer& sender, std::string_view data, TIdSocketHandle&) {
    received.push_back({std::string(data), {}, 0});
    // Here sender is the fixture's server, which is switched off while the datagram "two" is still
    // waiting to be handed over.
    sender.SetActive(false);
  };
  server.SetActive(true);
  const std::uint16_t port = Port();
  // Both arrive before the server reads, so they come in one batch.
  peer.SendTo("one", port);
  peer.SendTo("two", port);
  ASSERT_TRUE(WaitForCount(1));
  // One more pass gives "two" the chance to arrive; without it, a count of one would only show
  // that the wait ended early.
  loop.Poll();
  EXPECT_EQ(received.size(), 1u);
  EXPECT_FALSE(server.Active());

  server.OnUDPRead = [this](TIdUDPServer&, std::string_view data, TIdSocketHandle&) {
    received.push_back({std::string(data), {}, 0});
  };
  server.SetActive(true);  // binds the same port again
  // The binding kept the number from the first activation, so the server does not ask for port 0 a
  // second time.
  EXPECT_EQ(Port(), port);
  peer.SendTo("three", port);
  ASSERT_TRUE(WaitForCount(2));
  // Index 1 is "three", so "two" does not turn up late after the server is active again.
  EXPECT_EQ(received[1].data, "three");
}

TEST_F(UdpServerTest, DestroyingTheServerInsideTheHandlerIsSafe) {
  auto doomed = std::make_unique<TIdUDPServer>(loop);
  doomed->Bindings().emplace_back("127.0.0.1", 0);
  int events = 0;
  doomed->OnUDPRead = [&](TIdUDPServer&, std::string_view, TIdSocketHandle&) {
    ++events;
    // Destroys the server, and the handler it holds, while that handler is running. It must stay
    // the last statement, since the captures may be gone after it.
    doomed.reset();
  };
  doomed->SetActive(true);
  const std::uint16_t port = doomed->Bindings()[0].Port();
  peer.SendTo("one", port);
  peer.SendTo("two", port);
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return doomed == nullptr; }));
  loop.Poll();
  EXPECT_EQ(events, 1);
}

TEST_F(UdpServerTest, HandlesDatagramsOnTheThreadThatRunsTheLoop) {
  std::thread::id handler_thread;
  server.OnUDPRead = [&](TIdUDPServer&, std::string_view, TIdSocketHandle&) {
    handler_thread = std::this_thread::get_id();
    // Makes Run return on the runner thread; otherwise the join below would wait forever.
    loop.Stop();
  };
  server.SetActive(true);
  peer.SendTo("x", Port());
  std::thread::id loop_thread;
  std::thread runner([&] {
    loop_thread = std::this_thread::get_id();
    loop.Run();
  });
  // The join also orders the runner's writes to both ids before the comparison, so they need no
  // lock.
  runner.join();
  EXPECT_EQ(handler_thread, loop_thread);
}

}  // namespace
}  // namespace hv
