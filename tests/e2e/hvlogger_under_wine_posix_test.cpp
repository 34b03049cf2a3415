// The Windows hvlogger.exe, run under Wine, sends to a receiver of this
// (Linux) system on 127.0.0.1: the datagram crosses from the Windows build to
// a native socket as it would from a Windows host. Runs when HV_WINDOWS_BUILD
// names the folder of a Windows build (tools/test.sh does so after the
// Windows suite).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/process.h"
#include "support/udp_peer.h"

namespace {

TEST(HvLoggerUnderWine, sends_one_datagram_to_a_native_receiver) {
  const char* build = std::getenv("HV_WINDOWS_BUILD");
  if (build == nullptr || *build == '\0')
    GTEST_SKIP() << "no Windows build given: HV_WINDOWS_BUILD names its folder";
  const std::string folder = build;
  hv::test::UdpPeer peer;
  hv::test::RunOptions options;
  options.timeout = std::chrono::seconds(60);  // may have to make the Wine prefix first
  const hv::test::RunResult run = hv::test::Run(
      HV_SOURCE_DIR "/tools/wine-run.sh",
      {folder + "/wineprefix", folder + "/logger/hvlogger.exe", "-h", "127.0.0.1:" + std::to_string(peer.Port()),
       "-p", "local3.err", "-t", "wine", "-i", "from Windows"},
      options);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "");
  const std::optional<hv::test::Datagram> got = peer.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->peer_ip, "127.0.0.1");
  // "<155>Mmm dd hh:mm:ss host wine[pid]:from Windows"
  EXPECT_EQ(got->data.substr(0, 5), "<155>") << got->data;
  EXPECT_EQ(got->data.find("\r"), std::string::npos) << got->data;
  const std::size_t tag = got->data.find(" wine[");
  ASSERT_NE(tag, std::string::npos) << got->data;
  EXPECT_TRUE(got->data.ends_with("]:from Windows")) << got->data;
}

}  // namespace
