// The real hvsyslogd with --udp, --tcp and --unix listeners on free ports,
// fed by util-linux logger over IPv4, IPv6, TCP (both framings) and the
// local socket; checked by the file it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "network/listening_daemon.h"
#include "support/process.h"
#include "support/rsyslog_peer.h"
#include "support/temp_dir.h"

namespace hv::test {
namespace {

using namespace std::chrono_literals;

const char* const kUtilLinuxLogger = "/usr/bin/logger";

class NetworkE2E : public ListeningDaemon {
 protected:
  void Logger(const std::vector<std::string>& args) {
    RunResult r = hv::test::Run(kUtilLinuxLogger, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
};

TEST_F(NetworkE2E, takes_udp_over_ipv4_and_ipv6_without_r_from_loopback) {
  Start();
  Logger({"-d", "-n", "::1", "-P", udp_port, "over ipv6 loopback"});
  Logger({"-d", "-n", "127.0.0.1", "-P", udp_port, "over ipv4 loopback"});
  const std::string log = WaitLog({"over ipv6 loopback", "over ipv4 loopback"});
  EXPECT_NE(log.find("over ipv6 loopback"), std::string::npos) << log;
  EXPECT_NE(log.find("over ipv4 loopback"), std::string::npos) << log;
}

TEST_F(NetworkE2E, takes_tcp_with_octet_counting_and_with_line_ends) {
  Start();
  Logger({"-T", "-n", "127.0.0.1", "-P", tcp_port, "tcp line framing"});
  Logger({"-T", "--octet-count", "-n", "::1", "-P", tcp_port, "tcp octet counting"});
  // Several messages over one connection, read from standard input.
  RunOptions input;
  input.stdin_text = "first of three\nsecond of three\nthird of three\n";
  RunResult r = hv::test::Run(kUtilLinuxLogger, {"--tcp", "-n", "127.0.0.1", "-P", tcp_port}, input);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string log =
      WaitLog({"tcp line framing", "tcp octet counting", "first of three", "second of three", "third of three"});
  EXPECT_LT(log.find("first of three"), log.find("second of three"));
  EXPECT_LT(log.find("second of three"), log.find("third of three"));
  EXPECT_EQ(log.find("#012"), std::string::npos) << "a trailer reached a message:\n" << log;
}

// rsyslog's TCP forwarding in both of its framings, with its default
// forwarding template; rsyslog keeps the tag of an RFC 3164 message whole.
TEST_F(NetworkE2E, takes_rsyslog_tcp_forwarding_in_both_framings) {
  Start();
  const std::string forward = "action(type=\"omfwd\" target=\"127.0.0.1\" port=\"" + tcp_port + "\" protocol=\"tcp\" ";
  RsyslogPeer rsyslog = StartRsyslog(dir, "if $syslogfacility-text == 'local1' then " + forward +
                                              "TCP_Framing=\"traditional\")\n"
                                              "if $syslogfacility-text == 'local2' then " +
                                              forward + "TCP_Framing=\"octet-counted\")\n");
  if (rsyslog.udp_port == 0) GTEST_SKIP() << "rsyslogd is not installed";
  const std::string at = std::to_string(rsyslog.udp_port);
  for (int i = 0; i < 3; ++i) {
    Logger({"-d", "--rfc3164", "-n", "127.0.0.1", "-P", at, "-t", "app", "-p", "local1.err",
            "line framed " + std::to_string(i)});
    Logger({"-d", "--rfc3164", "-n", "127.0.0.1", "-P", at, "-t", "app", "-p", "local2.err",
            "octet counted " + std::to_string(i)});
  }
  const std::string log = WaitLog({"app: line framed 2", "app: octet counted 2"});
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(log.find("app: line framed " + std::to_string(i) + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("app: octet counted " + std::to_string(i) + "\n"), std::string::npos) << log;
  }
}

TEST_F(NetworkE2E, takes_the_local_socket_made_for_every_user_and_removes_it_at_the_end) {
  Start();
  EXPECT_EQ(std::filesystem::status(socket_path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::group_write |
                std::filesystem::perms::others_read | std::filesystem::perms::others_write);
  Logger({"-u", socket_path, "-t", "sockettag", "through the local socket"});
  const std::string log = WaitLog({"through the local socket"});
  EXPECT_NE(log.find("through the local socket"), std::string::npos) << log;
  daemon->Stop();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket_path))) << "removed at the orderly end";
}

// A socket in a folder that other users may write (sticky or not) is warned
// about at start-up, on standard error and in the log, naming the folder;
// one in a folder only its owner writes is not.
TEST_F(NetworkE2E, warns_of_a_local_socket_in_a_folder_other_users_may_write) {
  const std::string folder = dir.Path().string();
  const std::string warning = "warning: the folder \"" + folder + "\" of the local socket";
  for (const std::filesystem::perms mode :
       {std::filesystem::perms::all, std::filesystem::perms::all | std::filesystem::perms::sticky_bit,
        std::filesystem::perms::owner_all | std::filesystem::perms::group_write,
        std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
            std::filesystem::perms::others_exec}) {
    const bool others_write =
        (mode & (std::filesystem::perms::group_write | std::filesystem::perms::others_write)) !=
        std::filesystem::perms::none;
    SCOPED_TRACE(static_cast<int>(mode));
    daemon.reset();  // the log file is free for the next one
    std::filesystem::remove(dir / "all.log");
    std::filesystem::permissions(folder, mode);
    Start();
    EXPECT_EQ(daemon->Err().find(warning) != std::string::npos, others_write) << daemon->Err();
    if (others_write) {
      EXPECT_NE(WaitLog({folder + "\" of the local socket"}).find("/run/hvsyslogd"), std::string::npos);
    }
  }
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

// Many messages in few reads: each read's messages are written together at
// its end, so every one is in the file, in order, with no later traffic to
// push them out.
TEST_F(NetworkE2E, a_burst_over_tcp_and_the_local_socket_is_written_whole_and_in_order) {
  Start();
  struct Case {
    std::string name;
    std::vector<std::string> args;
  };
  const Case cases[] = {{"tcp", {"--tcp", "-n", "127.0.0.1", "-P", tcp_port}}, {"local", {"-u", socket_path}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions input;
    std::vector<std::string> texts;
    for (int i = 1; i <= 300; ++i) {
      texts.push_back(c.name + " burst " + std::to_string(i) + " end");
      input.stdin_text += texts.back() + "\n";
    }
    RunResult r = hv::test::Run(kUtilLinuxLogger, c.args, input);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string log = WaitLog(texts);
    std::size_t last = 0;
    for (const std::string& text : texts) {
      const std::size_t at = log.find(text);
      ASSERT_NE(at, std::string::npos) << text;
      EXPECT_GT(at, last) << text;
      last = at;
    }
  }
}

TEST_F(NetworkE2E, refuses_bad_listener_options_with_their_value) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{"--udp", "514"}, "Invalid --udp \"514\""},
      {{"--tcp", "::1:514"}, "Invalid --tcp \"::1:514\": no port"},
      {{"--udp", ":70000"}, "Invalid --udp \":70000\""},
      {{"--tcp"}, "option '--tcp' needs a value"},
      {{"--max-tcp-per-host", "-1"}, "--max-tcp-per-host: \"-1\" is not a number of connections"},
      {{"--rate-limit", "200"}, "--rate-limit: \"200\" is not BURST/SECONDS such as 200/5"},
  };
  WriteFile(dir / "syslog.conf", "*.* STDOUT\n");
  for (const Case& c : cases) {
    RunOptions options;
    options.cwd = dir.Path().string();
    RunResult r = hv::test::Run(HV_SYSLOGD_PATH, c.args, options);
    EXPECT_EQ(r.exit_code, 9) << c.text;
    EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
  }
  // Something other than a socket at the --unix path is kept and refused.
  WriteFile(dir / "not-a-socket", "keep me");
  RunOptions options;
  options.cwd = dir.Path().string();
  RunResult r = hv::test::Run(HV_SYSLOGD_PATH, {"--unix", dir / "not-a-socket"}, options);
  EXPECT_EQ(r.exit_code, 9);
  EXPECT_NE(r.out.find("not a socket"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dir / "not-a-socket"), "keep me");
}

}  // namespace
}  // namespace hv::test
