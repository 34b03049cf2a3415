// hvlogger reads files and standard input in bounded pieces: an endless
// source of bytes or a line far longer than any datagram does not grow its
// memory. The measure is the peak resident size of the finished run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/udp_peer.h"

namespace hv::test {
namespace {

// Far below what the inputs would take if they were held whole (128 MiB or
// endless), far above what a run needs, sanitized builds included.
constexpr long kPeakBoundKiB = 64 * 1024;

struct ShellRun {
  int exit_code = -1;
  long peak_kib = 0;  // of the shell and every process it waited for
};

ShellRun RunShell(const std::string& command) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ShellRun run;
  int status = 0;
  rusage usage{};
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peak_kib = usage.ru_maxrss;
  }
  return run;
}

std::string Logger(const UdpPeer& peer) {
  return std::string("timeout 60 ") + HV_LOGGER_PATH + " -h 127.0.0.1:" + std::to_string(peer.Port());
}

TEST(HvLoggerBounded, dev_zero_as_the_file_ends_at_its_first_zero_byte_and_sends_nothing) {
  UdpPeer peer;
  const ShellRun run = RunShell(Logger(peer) + " -f /dev/zero");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_LT(run.peak_kib, kPeakBoundKiB);
  EXPECT_FALSE(peer.Receive(std::chrono::milliseconds(300)));
}

TEST(HvLoggerBounded, a_128_MiB_line_is_cut_and_the_next_line_still_arrives_whole) {
  // The same stream as a file (-f /dev/stdin, sent last line first) and as
  // typed lines (sent in order).
  const std::string feed = "{ head -c 134217728 /dev/zero | tr '\\0' x; printf '\\nshort\\n'; } | ";
  for (const char* how : {" -f /dev/stdin", ""}) {
    UdpPeer peer;
    const ShellRun run = RunShell(feed + Logger(peer) + how + " >/dev/null");
    EXPECT_EQ(run.exit_code, 0) << how;
    EXPECT_LT(run.peak_kib, kPeakBoundKiB) << how;
    std::size_t long_lines = 0, short_lines = 0;
    for (int i = 0; i < 2; ++i) {
      std::optional<Datagram> got = peer.Receive();
      ASSERT_TRUE(got) << how;
      if (got->data.size() == 1024 && got->data.back() == 'x') ++long_lines;
      if (got->data.size() > 5 && got->data.substr(got->data.size() - 5) == "short") ++short_lines;
    }
    EXPECT_EQ(long_lines, 1u) << how;
    EXPECT_EQ(short_lines, 1u) << how;
  }
}

TEST(HvLoggerBounded, a_file_line_longer_than_the_cut_is_sent_cut_and_the_next_line_whole) {
  TempDir dir;
  WriteFile(dir / "long.txt", std::string(300 * 1024, 'x') + "\nshort\n");
  UdpPeer peer;
  const ShellRun run = RunShell(Logger(peer) + " -f " + std::string(dir / "long.txt"));
  EXPECT_EQ(run.exit_code, 0);
  std::optional<Datagram> last_line = peer.Receive();
  std::optional<Datagram> long_line = peer.Receive();
  ASSERT_TRUE(last_line && long_line);
  EXPECT_EQ(last_line->data.substr(last_line->data.size() - 5), "short");
  EXPECT_EQ(long_line->data.size(), 1024u);
}

}  // namespace
}  // namespace hv::test
