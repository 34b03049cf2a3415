// The Windows programs, run under Wine, meet this (Linux) system: hvlogger.exe
// sends to a native receiver on 127.0.0.1 as it would from a Windows host,
// and hvsyslogd.exe ends in order on Ctrl+C, which Wine raises in the program
// for SIGINT as a console would; its HTTP view (page, messages, metrics)
// answers a client on this system. Runs when HV_WINDOWS_BUILD names the folder
// of a Windows build (tools/test.sh does so after the Windows suite).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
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

  // hvsyslogd.exe with these arguments under Wine, in `cwd`, once the Wine
  // prefix and a lasting server are ready: a server started by the daemon
  // would hold its output pipes open after it ended.
  std::unique_ptr<Child> Daemon(const std::vector<std::string>& args, const std::string& cwd) {
    EXPECT_EQ(Logger({"-h", "127.0.0.1:9", "prefix ready"}).exit_code, 0);
    SetEnv("WINEPREFIX", folder + "/wineprefix");
    SetEnv("WINEDEBUG", "-all");
    SetEnv("WINEDLLOVERRIDES", "mscoree,mshtml=");
    std::vector<std::string> all = {folder + "/daemon/hvsyslogd.exe"};
    all.insert(all.end(), args.begin(), args.end());
    auto daemon = std::make_unique<Child>("/usr/bin/wine", all, cwd);
    UnsetEnv("WINEPREFIX");
    UnsetEnv("WINEDEBUG");
    UnsetEnv("WINEDLLOVERRIDES");
    return daemon;
  }

  std::string folder;
};

// One GET to 127.0.0.1:port: the whole reply (the server closes after it).
std::string HttpGet(std::uint16_t port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: wine\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return reply;
}

// The port of the daemon's line " Listening HTTP 127.0.0.1:N"; 0 when none.
std::uint16_t HttpPort(const std::string& out) {
  const std::string mark = " Listening HTTP 127.0.0.1:";
  const std::size_t at = out.find(mark);
  if (at == std::string::npos) return 0;
  return static_cast<std::uint16_t>(std::strtoul(out.c_str() + at + mark.size(), nullptr, 10));
}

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
  TempDir dir;
  std::string windows_dir = "Z:" + dir.Path().string();
  std::replace(windows_dir.begin(), windows_dir.end(), '/', '\\');
  WriteFile(dir / "syslog.conf", "*.*\t" + windows_dir + "\\all.log\r\n");
  // Any free port: this test does not take part in the port 514 lock.
  const auto daemon = Daemon({"--udp", "127.0.0.1:0", "-m", "0"}, dir.Path().string());
  ASSERT_TRUE(daemon->WaitForOutput("Listening", 60s)) << daemon->Out() << daemon->Err();
  ::kill(daemon->Pid(), SIGINT);  // Wine's Ctrl+C
  EXPECT_EQ(daemon->WaitExit(30s), 0) << daemon->Out() << daemon->Err();
  const std::string log = ReadFile(dir / "all.log");
  EXPECT_NE(log.find("]:exiting on signal 2\r\n"), std::string::npos) << log;
}

TEST_F(UnderWine, hvsyslogd_serves_its_view_to_this_system) {
  TempDir dir;
  WriteFile(dir / "syslog.conf", "*.*\tall.log\r\n");
  const auto daemon = Daemon({"--udp", "127.0.0.1:0", "--http", "127.0.0.1:0", "-m", "0", "--message-host"},
                             dir.Path().string());
  ASSERT_TRUE(daemon->WaitForOutput("Listening HTTP", 60s)) << daemon->Out() << daemon->Err();
  const std::uint16_t http = HttpPort(daemon->Out());
  const std::uint16_t udp = ListeningPort(daemon->Out());
  ASSERT_NE(http, 0) << daemon->Out();
  ASSERT_NE(udp, 0) << daemon->Out();
  UdpPeer sender;
  sender.SendTo("<134>Dec 17 15:37:54 winehost app[7]: seen from Linux", udp);
  std::string messages;
  EXPECT_TRUE(WaitUntil([&] {
    messages = HttpGet(http, "/api/messages");
    return messages.find("app[7]: seen from Linux") != std::string::npos;
  }, 20s)) << messages;
  EXPECT_EQ(messages.rfind("HTTP/1.1 200 ", 0), 0U) << messages;
  EXPECT_NE(messages.find("\"host\":\"winehost\""), std::string::npos) << messages;

  const std::string page = HttpGet(http, "/");
  EXPECT_EQ(page.rfind("HTTP/1.1 200 ", 0), 0U) << page.substr(0, 400);
  EXPECT_NE(page.find("text/html"), std::string::npos) << page.substr(0, 400);
  EXPECT_NE(page.find("view.js"), std::string::npos) << page;
  const std::string script = HttpGet(http, "/view.js");
  EXPECT_EQ(script.rfind("HTTP/1.1 200 ", 0), 0U) << script.substr(0, 400);

  const std::string metrics = HttpGet(http, "/metrics");
  EXPECT_EQ(metrics.rfind("HTTP/1.1 200 ", 0), 0U) << metrics.substr(0, 400);
  EXPECT_NE(metrics.find("\nhvsyslogd_messages_received_total"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("\nhvsyslogd_rule_messages_total{"), std::string::npos) << metrics;
  ::kill(daemon->Pid(), SIGINT);
  EXPECT_EQ(daemon->WaitExit(30s), 0) << daemon->Out() << daemon->Err();
}

}  // namespace
}  // namespace hv::test
