// The Windows programs, run under Wine, meet this (Linux) system: hvlogger.exe
// sends to a native receiver on 127.0.0.1 as it would from a Windows host,
// and hvsyslogd.exe ends in order on Ctrl+C, which Wine raises in the program
// for SIGINT as a console would. Runs when HV_WINDOWS_BUILD names the folder
// of a Windows build (tools/test.sh does so after the Windows suite).
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "support/process.h"
#include "support/system.h"
#include "support/temp_dir.h"
#include "support/udp_peer.h"

namespace hv::test {
namespace {

using namespace std::chrono_literals;

class UnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("HV_WINDOWS_BUILD");
    if (build == nullptr || *build == '\0') GTEST_SKIP() << "no Windows build given: HV_WINDOWS_BUILD names its folder";
    folder = build;
  }

  // hvlogger.exe with these arguments, through the suite's Wine runner.
  RunResult Logger(const std::vector<std::string>& args) {
    std::vector<std::string> all = {folder + "/wineprefix", folder + "/logger/hvlogger.exe"};
    all.insert(all.end(), args.begin(), args.end());
    RunOptions options;
    options.timeout = 60s;  // may have to make the Wine prefix first
    return hv::test::Run(HV_SOURCE_DIR "/tools/wine-run.sh", all, options);
  }

  std::string folder;
};

TEST_F(UnderWine, hvlogger_sends_one_datagram_to_a_native_receiver) {
  UdpPeer peer;
  const RunResult run = Logger(
      {"-h", "127.0.0.1:" + std::to_string(peer.Port()), "-p", "local3.err", "-t", "wine", "-i", "from Windows"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "");
  const std::optional<Datagram> got = peer.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->peer_ip, "127.0.0.1");
  // "<155>Mmm dd hh:mm:ss host wine[pid]:from Windows"
  EXPECT_EQ(got->data.substr(0, 5), "<155>") << got->data;
  EXPECT_EQ(got->data.find("\r"), std::string::npos) << got->data;
  const std::size_t tag = got->data.find(" wine[");
  ASSERT_NE(tag, std::string::npos) << got->data;
  EXPECT_TRUE(got->data.ends_with("]:from Windows")) << got->data;
}

TEST_F(UnderWine, hvlogger_sends_a_non_ascii_argument_as_utf8) {
  // Wine hands the program its arguments in UTF-16 from the locale's bytes.
  SetEnv("LC_ALL", "C.UTF-8");
  UdpPeer peer;
  const RunResult run = Logger(
      {"-h", "127.0.0.1:" + std::to_string(peer.Port()), "-t", "wine", "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x93\x9C"});
  UnsetEnv("LC_ALL");
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const std::optional<Datagram> got = peer.Receive();
  ASSERT_TRUE(got);
  // Not the ANSI byte 0xE9 for "é", nor "?" for what the code page lacks.
  EXPECT_TRUE(got->data.ends_with(":caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x93\x9C")) << got->data;
}

TEST_F(UnderWine, hvsyslogd_ends_in_order_on_ctrl_c) {
  // The Wine prefix and a lasting server first: a server started by the
  // daemon would hold its output pipes open after it ended.
  ASSERT_EQ(Logger({"-h", "127.0.0.1:9", "prefix ready"}).exit_code, 0);
  TempDir dir;
  std::string windows_dir = "Z:" + dir.Path().string();
  std::replace(windows_dir.begin(), windows_dir.end(), '/', '\\');
  WriteFile(dir / "syslog.conf", "*.*\t" + windows_dir + "\\all.log\r\n");
  SetEnv("WINEPREFIX", folder + "/wineprefix");
  SetEnv("WINEDEBUG", "-all");
  SetEnv("WINEDLLOVERRIDES", "mscoree,mshtml=");
  // Any free port: this test does not take part in the port 514 lock.
  Child daemon("/usr/bin/wine", {folder + "/daemon/hvsyslogd.exe", "--udp", "127.0.0.1:0", "-m", "0"},
               dir.Path().string());
  UnsetEnv("WINEPREFIX");
  UnsetEnv("WINEDEBUG");
  UnsetEnv("WINEDLLOVERRIDES");
  ASSERT_TRUE(daemon.WaitForOutput("Listening", 60s)) << daemon.Out() << daemon.Err();
  ::kill(daemon.Pid(), SIGINT);  // Wine's Ctrl+C
  EXPECT_EQ(daemon.WaitExit(30s), 0) << daemon.Out() << daemon.Err();
  const std::string log = ReadFile(dir / "all.log");
  EXPECT_NE(log.find("]:exiting on signal 2\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace hv::test
