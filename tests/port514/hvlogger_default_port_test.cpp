// hvlogger sends to 127.0.0.1 port 514 unless "-h" names a valid port: a peer
// bound to that port receives what the real program sends.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/udp_peer.h"

namespace {

TEST(HvLoggerDefaultPort, sends_to_port_514_without_a_valid_port_option) {
  std::unique_ptr<hv::test::UdpPeer> peer;
  try {
    peer = std::make_unique<hv::test::UdpPeer>(514);
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << "port 514 is not available here: " << e.what();
  }
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-h", "127.0.0.1"},
      {"-h", "127.0.0.1:0"},
      {"-h", "127.0.0.1:abc"},
      {"-h", "127.0.0.1:-1"},
      {"-h", "127.0.0.1:"},
      {"-h", "LOCALHOST"},
  };
  for (std::vector<std::string> args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    args.push_back("x");
    hv::test::RunResult run = hv::test::Run(HV_LOGGER_PATH, args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    auto datagram = peer->Receive(std::chrono::seconds(5));
    ASSERT_TRUE(datagram);
    ASSERT_GE(datagram->data.size(), 4u);
    EXPECT_EQ(datagram->peer_ip, "127.0.0.1");
    EXPECT_EQ(datagram->data.substr(0, 4), "<13>");
    EXPECT_EQ(datagram->data.substr(datagram->data.size() - 3), " :x");
    // Nothing else came with it.
    EXPECT_FALSE(peer->Receive(std::chrono::milliseconds(100)));
  }
}

}  // namespace
