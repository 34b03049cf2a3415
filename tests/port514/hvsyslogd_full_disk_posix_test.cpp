// The real hvsyslogd writing to a 64 KiB tmpfs that fills up and gets space
// back: no two lines ever glued, every message either a whole line or
// counted as lost, and writing resumes by itself.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/udp_peer.h"

namespace hv::test {
namespace {

using namespace std::chrono_literals;

const char* const kDaemon = HV_SYSLOGD_PATH;

// The text of message number `seq`: about 100 bytes, so that the disk
// fills within a few hundred lines.
std::string Text(int seq) {
  char number[16];
  std::snprintf(number, sizeof number, "%05d", seq);
  return std::string("app: seq=") + number + " " + std::string(80, 'x');
}

// The numbers of the whole message lines of a log file, and the lines that
// are neither whole messages nor the daemon's own.
struct FileLines {
  std::multiset<int> whole;
  std::vector<std::string> broken;
};

FileLines Read(const std::string& content) {
  FileLines result;
  std::istringstream in(content);
  std::string line;
  const std::string marker = " localhost app: seq=";
  while (std::getline(in, line)) {
    const std::size_t at = line.find(marker);
    if (line.find("hvsyslogd[") != std::string::npos && at == std::string::npos) continue;
    const int seq = at == std::string::npos ? -1 : std::atoi(line.c_str() + at + marker.size());
    if (at != std::string::npos && line.compare(at + 11, std::string::npos, Text(seq)) == 0 &&
        line.find("seq=", at + marker.size()) == std::string::npos) {
      result.whole.insert(seq);
    } else {
      result.broken.push_back(line);
    }
  }
  return result;
}

// The total of "N messages lost" in the reports of a log.
int LostInReports(const std::string& log) {
  int lost = 0;
  // "... works again (N more since the last report); M messages lost"
  for (std::size_t at = log.find(" works again"); at != std::string::npos; at = log.find(" works again", at + 1)) {
    const std::size_t count = log.find("; ", at);
    const std::size_t end = log.find('\n', at);
    if (count < end) lost += std::atoi(log.c_str() + count + 2);
  }
  return lost;
}

TEST(DaemonFullDisk, a_full_tmpfs_costs_whole_lines_only_and_writing_resumes_when_space_returns) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs in a private mount namespace";
  // The namespace is this test program's own (each test runs in a process of
  // its own); the daemon started below inherits it.
  ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
  ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  TempDir dir;
  const std::string small = dir / "small";
  std::filesystem::create_directory(small);
  ASSERT_EQ(::mount("hvtest", small.c_str(), "tmpfs", 0, "size=64k,mode=0755"), 0);
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  // Ballast that is removed later to give the disk space back.
  WriteFile(small + "/ballast", std::string(16 * 1024, 'b'));

  const std::string full = small + "/fill.log";
  const std::string healthy = dir / "healthy.log";
  WriteFile(dir / "syslog.conf", "*.* " + full + "\n*.* " + healthy + "\n");
  Child daemon(kDaemon, {}, dir.Path().string());
  ASSERT_TRUE(daemon.WaitForOutput(" Listening port 514")) << daemon.Out() << daemon.Err();

  UdpPeer sender;
  // Every message that reached the daemon is in the healthy file.
  auto arrived = [&](int seq) { return ReadFile(healthy).find(Text(seq) + "\n") != std::string::npos; };
  constexpr int kFilling = 1000;  // about 100 KB: more than the disk holds
  for (int seq = 0; seq < kFilling; ++seq) {
    sender.SendTo("<13>Jan  1 09:05:03 h " + Text(seq), 514);
    if (seq % 100 == 99) {
      ASSERT_TRUE(WaitUntil([&] { return arrived(seq); }, 30s)) << seq;
    }
  }
  ASSERT_TRUE(
      WaitUntil([&] { return ReadFile(healthy).find("action \"" + full + "\" failed: ") != std::string::npos; }, 30s))
      << ReadFile(healthy).substr(0, 2000);

  std::filesystem::remove(small + "/ballast");
  constexpr int kAfter = 50;
  for (int seq = kFilling; seq < kFilling + kAfter; ++seq) sender.SendTo("<13>Jan  1 09:05:03 h " + Text(seq), 514);
  ASSERT_TRUE(WaitUntil([&] { return arrived(kFilling + kAfter - 1); }, 30s));
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(healthy).find(" works again") != std::string::npos; }, 30s))
      << ReadFile(healthy).substr(ReadFile(healthy).size() - 2000);
  daemon.Stop();

  const FileLines reference = Read(ReadFile(healthy));
  const FileLines written = Read(ReadFile(full));
  const std::string log = ReadFile(healthy);
  EXPECT_TRUE(reference.broken.empty()) << reference.broken.front();
  // Nothing written twice, nothing written that did not arrive.
  for (int seq : written.whole) {
    EXPECT_EQ(written.whole.count(seq), 1u) << seq;
    EXPECT_EQ(reference.whole.count(seq), 1u) << seq;
  }
  // A broken line is the start of a message cut short, ended before the next
  // one: never two messages in one line.
  for (const std::string& line : written.broken) {
    EXPECT_EQ(line.find("seq="), line.rfind("seq=")) << line;
  }
  const int lost = LostInReports(log);
  EXPECT_GT(lost, 0) << log.substr(log.size() - 2000);
  EXPECT_GE(lost, static_cast<int>(written.broken.size()));
  EXPECT_EQ(static_cast<int>(written.whole.size()) + lost, static_cast<int>(reference.whole.size()))
      << "whole " << written.whole.size() << ", lost " << lost << ", arrived " << reference.whole.size();
  // Writing resumed: every message after the space came back is whole.
  for (int seq = kFilling; seq < kFilling + kAfter; ++seq) EXPECT_EQ(written.whole.count(seq), 1u) << seq;
}

}  // namespace
}  // namespace hv::test
