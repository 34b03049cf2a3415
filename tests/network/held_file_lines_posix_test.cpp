// The real hvsyslogd holding per-sender file lines across receive batches
// while a queue of datagrams drains: the lines it holds when it is stopped
// (SIGTERM) or told to reopen its files (HUP, after logrotate renamed them)
// reach their files first. A fixed-path file of every message, written at
// the end of each batch, is the witness of what the daemon had read.
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/udp_peer.h"

namespace hv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kSenders = 50;

class HeldFileLinesE2E : public ::testing::Test {
 protected:
  void Start() {
    WriteFile(dir / "syslog.conf",
              "*.*\t" + (dir / "remote") + "/%FROMHOST-IP%.log\n*.*\t" + (dir / "all.log") + "\n");
    daemon = std::make_unique<Child>(HV_SYSLOGD_PATH,
                                     std::vector<std::string>{"--udp", "127.0.0.1:0", "-r", "-f", dir / "syslog.conf"},
                                     dir.Path().string());
    ASSERT_TRUE(daemon->WaitForOutput(" Listening port ")) << daemon->Out() << daemon->Err();
    std::smatch m;
    const std::string out = daemon->Out();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(" Listening port ([0-9]+)\r?\n"))) << out;
    port = static_cast<std::uint16_t>(std::stoi(m[1]));
    ASSERT_TRUE(RaiseReceiveBuffer()) << "no room for the queue";
  }

  // The whole queue fits only with a socket buffer larger than the system
  // grants by itself: set from outside (root) on the daemon's own socket.
  bool RaiseReceiveBuffer() {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, daemon->Pid(), 0));
    if (pidfd < 0) return false;
    bool done = false;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(daemon->Pid()) + "/fd")) {
      std::error_code ec;
      if (fs::read_symlink(entry.path(), ec).string().rfind("socket:", 0) != 0) continue;
      const int fd = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, std::stoi(entry.path().filename()), 0));
      if (fd < 0) continue;
      int type = 0;
      socklen_t length = sizeof type;
      const int size = 1 << 30;
      if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM)
        done = ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) == 0 || done;
      ::close(fd);
    }
    ::close(pidfd);
    return done;
  }

  // Stops the daemon, queues `count` numbered datagrams from kSenders
  // senders taken in turn, and lets it go on. Each line takes some 180
  // bytes, so that the hold's byte bound (16 MiB) is met within 150 000.
  void QueueAndContinue(int count) {
    ::kill(daemon->Pid(), SIGSTOP);
    std::vector<std::unique_ptr<UdpPeer>> senders;
    for (int s = 0; s < kSenders; ++s) senders.push_back(std::make_unique<UdpPeer>(0, Sender(s)));
    const std::string padding(135, '-');
    for (int n = 0; n < count; ++n)
      senders[n % kSenders]->SendTo("<13>Jan  1 09:05:03 h app: seq " + std::to_string(n) + " " + padding, port);
    ::kill(daemon->Pid(), SIGCONT);
  }

  static std::string Sender(int s) { return "127.0.1." + std::to_string(10 + s); }

  // The numbers of the lines in the files; `in_order`: checking that each
  // file keeps them in order (a sender's file; the witness takes senders
  // whose names were looked up later after others).
  static std::multiset<int> Numbers(const std::vector<std::string>& paths, bool in_order = true) {
    std::multiset<int> numbers;
    constexpr std::string_view kSeq = "app: seq ";
    for (const std::string& path : paths) {
      const std::string text = ReadFile(path);
      int last = -1;
      for (std::size_t at = text.find(kSeq); at != std::string::npos; at = text.find(kSeq, at + 1)) {
        const int n = std::atoi(text.c_str() + at + kSeq.size());
        if (in_order) EXPECT_LT(last, n) << path;
        last = n;
        numbers.insert(n);
      }
    }
    return numbers;
  }
  std::vector<std::string> SenderFiles(const std::string& suffix) const {
    std::vector<std::string> paths;
    for (int s = 0; s < kSenders; ++s) paths.push_back(dir / ("remote/" + Sender(s) + ".log" + suffix));
    return paths;
  }

  TempDir dir;
  std::unique_ptr<Child> daemon;
  std::uint16_t port = 0;
};

TEST_F(HeldFileLinesE2E, a_sigterm_in_the_middle_of_a_drain_writes_the_held_lines) {
  constexpr int kCount = 60000;
  Start();
  QueueAndContinue(kCount);
  // Stopped while the queue drains: lines of many batches are held.
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(dir / "all.log").find("app: seq 2000 ") != std::string::npos; }, 20s));
  ::kill(daemon->Pid(), SIGTERM);
  EXPECT_EQ(daemon->WaitExit(), 0);
  const std::multiset<int> read = Numbers({dir / "all.log"}, false);
  EXPECT_LT(read.size(), static_cast<std::size_t>(kCount)) << "the drain ended before the stop";
  EXPECT_EQ(Numbers(SenderFiles("")), read);
}

TEST_F(HeldFileLinesE2E, a_hup_after_a_rename_writes_the_held_lines_to_the_files_as_they_were) {
  constexpr int kCount = 150000;
  Start();
  QueueAndContinue(kCount);
  // Once every sender's file is open (the held lines were written at a
  // bound), more lines are held again.
  ASSERT_TRUE(WaitUntil([&] {
    for (const std::string& path : SenderFiles(""))
      if (!fs::exists(path)) return false;
    return true;
  }, 20s));
  // As logrotate does, with the daemon held still in between.
  ::kill(daemon->Pid(), SIGSTOP);
  for (const std::string& path : SenderFiles("")) fs::rename(path, path + ".1");
  fs::rename(dir / "all.log", dir / "all.log.1");
  ::kill(daemon->Pid(), SIGHUP);
  ::kill(daemon->Pid(), SIGCONT);
  // The rest drains into the new files.
  std::uintmax_t size = 0;
  ASSERT_TRUE(WaitUntil([&] {
    std::this_thread::sleep_for(1s);
    const std::uintmax_t now = fs::exists(dir / "all.log") ? fs::file_size(dir / "all.log") : 0;
    return std::exchange(size, now) == now && now > 0;
  }, 60s));
  ::kill(daemon->Pid(), SIGTERM);
  EXPECT_EQ(daemon->WaitExit(), 0);
  // What was read before the reopening went to the old files, the rest to
  // the new ones, for the per-sender files as for the witness.
  const std::multiset<int> before = Numbers({dir / "all.log.1"}, false);
  EXPECT_LT(before.size(), static_cast<std::size_t>(kCount)) << "the drain ended before the HUP";
  EXPECT_EQ(Numbers(SenderFiles(".1")), before);
  EXPECT_EQ(Numbers(SenderFiles("")), Numbers({dir / "all.log"}, false));
}

}  // namespace
}  // namespace hv::test
