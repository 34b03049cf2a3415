// The real hvsyslogd writing a file per sender: forged host names and tags
// in raw datagrams never make a file outside the template's folder, the
// open files stay within --max-open-files without losing a line, and HUP
// and a renamed file give new files by their paths.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/udp_peer.h"

namespace hv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FilePerMessageE2E : public ::testing::Test {
 protected:
  void Start(const std::string& path_template, std::vector<std::string> extra = {}) {
    WriteFile(dir / "syslog.conf", "*.*\t" + (dir / "remote") + "/" + path_template + "\n");
    std::vector<std::string> args = {"--udp", "127.0.0.1:0", "-r", "-f", dir / "syslog.conf"};
    args.insert(args.end(), extra.begin(), extra.end());
    daemon = std::make_unique<Child>(HV_SYSLOGD_PATH, args, dir.Path().string());
    ASSERT_TRUE(daemon->WaitForOutput(" Listening port ")) << daemon->Out() << daemon->Err();
    std::smatch m;
    const std::string out = daemon->Out();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(" Listening port ([0-9]+)\r?\n"))) << out;
    port = static_cast<std::uint16_t>(std::stoi(m[1]));
  }

  void Send(const std::string& datagram, const std::string& from = "127.0.0.1") {
    UdpPeer sender(0, from);
    sender.SendTo(datagram, port);
  }

  // Every file under the private folder, relative to it.
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
      if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), dir.Path()).generic_string());
    return files;
  }

  bool WaitFor(const std::string& path, const std::string& text) {
    return WaitUntil([&] { return ReadFile(path).find(text) != std::string::npos; }, 10s);
  }

  // Open descriptors of the daemon on files under remote/.
  int OpenLogFiles() {
    int count = 0;
    const std::string remote = (dir / "remote") + "/";
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(daemon->Pid()) + "/fd")) {
      std::error_code ec;
      const fs::path target = fs::read_symlink(fd.path(), ec);
      if (!ec && target.string().rfind(remote, 0) == 0) ++count;
    }
    return count;
  }

  TempDir dir;
  std::unique_ptr<Child> daemon;
  std::uint16_t port = 0;
};

TEST_F(FilePerMessageE2E, forged_host_names_and_tags_stay_inside_the_folder) {
  Start("%HOSTNAME%/%PROGRAMNAME%.log", {"--message-host"});
  const std::vector<std::pair<std::string, std::string>> forged = {
      {"../../etc/passwd", "app"},
      {"..", "../../x"},
      {"a/b", "c\\d"},
      {".hidden", ".."},
      {std::string("nul\0byte", 8), "t"},
      {std::string(300, 'h'), std::string(300, 't')},
      {"inv\xff\xfe", "\xc3("},
      {"CON", "NUL.txt"},
      {"COM1", "lpt9"},
  };
  for (const auto& [host, tag] : forged) Send("<13>Jan  1 09:05:03 " + host + " " + tag + ": forged");
  Send("<13>Jan  1 09:05:03 last end: done");
  ASSERT_TRUE(WaitFor(dir / "remote/last/end.log", "done")) << daemon->Err();
  const std::vector<std::string> files = Files();
  for (const std::string& file : files) {
    if (file == "syslog.conf") continue;
    EXPECT_EQ(file.rfind("remote/", 0), 0u) << file;
    EXPECT_EQ(file.find(".."), std::string::npos) << file;
  }
  // Each forged message went to a file of its own.
  EXPECT_GE(files.size(), forged.size() + 2) << ::testing::PrintToString(files);
  EXPECT_TRUE(fs::exists(dir / "remote/______etc_passwd/app.log"));
  EXPECT_TRUE(fs::exists(dir / "remote/_CON/_NUL.txt.log"));
}

TEST_F(FilePerMessageE2E, keeps_at_most_max_open_files_open_and_writes_every_line) {
  constexpr int kLimit = 4;
  constexpr int kSenders = kLimit + 5;
  Start("%FROMHOST-IP%.log", {"--max-open-files", std::to_string(kLimit)});
  for (int round = 0; round < 3; ++round) {
    for (int s = 0; s < kSenders; ++s) {
      const std::string from = "127.0.0." + std::to_string(10 + s);
      Send("<13>Jan  1 09:05:03 h app: round " + std::to_string(round), from);
      ASSERT_TRUE(WaitFor(dir / ("remote/" + from + ".log"), "round " + std::to_string(round)));
      EXPECT_LE(OpenLogFiles(), kLimit);
    }
  }
  for (int s = 0; s < kSenders; ++s) {
    const std::string log = ReadFile(dir / ("remote/127.0.0." + std::to_string(10 + s) + ".log"));
    EXPECT_LT(log.find("round 0"), log.find("round 1")) << s;
    EXPECT_LT(log.find("round 1"), log.find("round 2")) << s;
  }
}

TEST_F(FilePerMessageE2E, a_renamed_file_and_a_hup_give_new_files_by_their_paths) {
  Start("%FROMHOST-IP%.log");
  const std::string a = dir / "remote/127.0.0.2.log";
  const std::string b = dir / "remote/127.0.0.3.log";
  Send("<13>Jan  1 09:05:03 h app: a one", "127.0.0.2");
  Send("<13>Jan  1 09:05:03 h app: b one", "127.0.0.3");
  ASSERT_TRUE(WaitFor(a, "a one"));
  ASSERT_TRUE(WaitFor(b, "b one"));
  // Renamed alone: the rotation watch notices within its tick.
  fs::rename(a, a + ".1");
  int tries = 0;  // each text differs: a repeat would be held back
  ASSERT_TRUE(WaitUntil([&] {
    Send("<13>Jan  1 09:05:03 h app: a two " + std::to_string(++tries), "127.0.0.2");
    std::this_thread::sleep_for(50ms);
    return ReadFile(a).find("a two") != std::string::npos;
  }, 10s));
  // Renamed and signalled, as logrotate does. The daemon's own messages
  // have no sender address: "-".
  fs::rename(b, b + ".1");
  ::kill(daemon->Pid(), SIGHUP);
  ASSERT_TRUE(WaitFor(dir / "remote/-.log", "log files reopened"));
  Send("<13>Jan  1 09:05:03 h app: b two", "127.0.0.3");
  ASSERT_TRUE(WaitFor(b, "b two"));
  EXPECT_EQ(ReadFile(b + ".1").find("b two"), std::string::npos);
}

}  // namespace
}  // namespace hv::test
