// hvlogger sends to 127.0.0.1 port 514 unless "-h" names a valid port: a peer
// bound to that port receives what the real program sends.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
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
  // Other programs may send to this port at the same time: each run's text is
  // unique, and datagrams without it are passed over.
  const std::string run_id = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  for (std::size_t row = 0; row < cases.size(); ++row) {
    std::vector<std::string> args = cases[row];
    SCOPED_TRACE(testing::PrintToString(args));
    const std::string text = "default-port-" + run_id + "-" + std::to_string(row);
    args.push_back(text);
    hv::test::RunResult run = hv::test::Run(HV_LOGGER_PATH, args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    std::optional<hv::test::Datagram> mine;
    while (auto datagram = peer->Receive(std::chrono::seconds(5))) {
      if (datagram->data.ends_with(" :" + text)) {
        mine = datagram;
        break;
      }
    }
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->peer_ip, "127.0.0.1");
    EXPECT_TRUE(mine->data.starts_with("<13>")) << mine->data;
  }
}

}  // namespace
