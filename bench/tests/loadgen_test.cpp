// hv_loadgen against a plain UDP receiver on the loopback address.
#include <gtest/gtest.h>

#include "bench/bench_core.h"
#include "support/process.h"
#include "support/udp_peer.h"

namespace hv::bench {
namespace {

// The peer's socket exists before the generator starts, so datagrams wait in it until they are
// read after the program has ended. Fifty is no multiple of the batch of 8, so the last batch
// holds only 2.
TEST(Loadgen, DeliversEveryNumberedDatagramInOrderAtTheAskedSize) {
  test::UdpPeer peer;
  test::RunResult run = test::Run(HV_LOADGEN_PATH, {"--target", "127.0.0.1:" + std::to_string(peer.Port()), "--count",
                                                    "50", "--size", "120", "--batch", "8", "--rate", "5000"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("result sent=50 refused=0 "), std::string::npos) << run.out;
  for (std::uint64_t seq = 1; seq <= 50; ++seq) {
    std::optional<test::Datagram> datagram = peer.Receive();
    ASSERT_TRUE(datagram) << "datagram " << seq << " missing";
    EXPECT_EQ(datagram->data.size(), 120u);
    EXPECT_EQ(SequenceOf(datagram->data), seq);
    EXPECT_EQ(datagram->data.substr(0, 4), "<13>");
  }
}

// No receiver listens at the refused address. Exit code 2 and the absence of a result line stand
// as the evidence that no sending took place.
TEST(Loadgen, RefusesATargetOutsideTheLoopbackNetworkAndSendsNothing) {
  test::RunResult run = test::Run(HV_LOADGEN_PATH, {"--target", "10.1.2.3:514", "--count", "1"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("outside 127.0.0.0/8"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("result"), std::string::npos);
}

}  // namespace
}  // namespace hv::bench
