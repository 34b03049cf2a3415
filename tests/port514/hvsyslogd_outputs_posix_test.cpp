// The real hvsyslogd with outputs that fail: every healthy rule still gets
// every message, each failing rule is reported once, and log files that
// could be turned against the daemon are refused at start-up.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/udp_peer.h"

namespace hv::test {
namespace {

using namespace std::chrono_literals;

const char* const kDaemon = HV_SYSLOGD_PATH;

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(DaemonOutputs, failing_outputs_cost_the_healthy_file_nothing_and_are_reported_once) {
  TempDir dir;
  const std::string healthy = dir / "healthy.log";
  // Walked from the last line up: every failing rule comes before the file.
  WriteFile(dir / "syslog.conf",
            "*.* " + healthy + "\n*.* /dev/full\n*.* @no-such-host.invalid\n*.* no-such-user-here\n");
  Child daemon(kDaemon, {"-h"}, dir.Path().string());
  ASSERT_TRUE(daemon.WaitForOutput(" Listening port 514")) << daemon.Out() << daemon.Err();
  UdpPeer sender;
  constexpr int kCount = 200;
  for (int i = 0; i < kCount; ++i) sender.SendTo("<13>Jan  1 09:05:03 h app: seq=" + std::to_string(i), 514);
  std::string log;
  EXPECT_TRUE(WaitUntil(
      [&] {
        log = ReadFile(healthy);
        // The name of the forward target may fail after the last message.
        return log.find("seq=" + std::to_string(kCount - 1) + "\n") != std::string::npos &&
               log.find("action \"@no-such-host.invalid\" failed: ") != std::string::npos;
      },
      30s))
      << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(CountOf(log, " app: seq=" + std::to_string(i) + "\n"), 1u) << i;
  EXPECT_EQ(CountOf(log, "action \"/dev/full\" failed: "), 1u) << log;
  EXPECT_EQ(CountOf(log, "action \"@no-such-host.invalid\" failed: "), 1u) << log;
  // A user without a session is the usual case for a pop-up: no failure.
  EXPECT_EQ(CountOf(log, "action \"no-such-user-here\" failed: "), 0u) << log;
}

TEST(DaemonOutputs, refuses_a_fifo_and_a_planted_link_at_start_up_and_creates_files_0640) {
  TempDir dir;
  const mode_t old_mask = ::umask(022);
  WriteFile(dir / "syslog.conf", "*.* " + (dir / "logs/new.log") + "\n");
  {
    Child daemon(kDaemon, {}, dir.Path().string());
    ASSERT_TRUE(daemon.WaitForOutput(" Listening port 514")) << daemon.Out() << daemon.Err();
  }
  ::umask(old_mask);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "logs/new.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat((dir / "logs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);

  RunOptions in_dir;
  in_dir.cwd = dir.Path().string();
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  WriteFile(dir / "syslog.conf", "*.* " + (dir / "fifo") + "\n");
  RunResult fifo = hv::test::Run(kDaemon, {}, in_dir);
  EXPECT_EQ(fifo.exit_code, 9);
  EXPECT_EQ(fifo.out, "Cannot open file \"" + (dir / "fifo") + "\": it is a FIFO\r\n");

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant a link as another user";
  std::filesystem::create_directory(dir / "shared");
  ::chmod((dir / "shared").c_str(), 01777);
  std::filesystem::create_symlink(dir / "victim", dir / "shared/auth.log");
  ASSERT_EQ(::lchown((dir / "shared/auth.log").c_str(), 65534, 65534), 0);
  WriteFile(dir / "syslog.conf", "*.* " + (dir / "shared/auth.log") + "\n");
  RunResult link = hv::test::Run(kDaemon, {}, in_dir);
  EXPECT_EQ(link.exit_code, 9);
  EXPECT_EQ(link.out, "Cannot open file \"" + (dir / "shared/auth.log") +
                          "\": it is a symbolic link owned by user 65534 in a folder that others may write\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "victim"));
}

}  // namespace
}  // namespace hv::test
