// Log files named by the message (%HOSTNAME%, %PROGRAMNAME%...): hostile
// values stay inside the template's folder, the path is read once, the
// bound on open files holds without losing a line, and renamed files are
// opened again by their path.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "daemon/lifecycle.h"
#include "daemon_fixture.h"
#include "platform/paths.h"

namespace hv::test {
namespace {

namespace fs = std::filesystem;

class FilePerMessageTest : public DaemonTest {
 protected:
  void SetUp() override {
    DaemonTest::SetUp();
    daemon->MessageHostname = true;  // the host name comes from the message
  }
  // "remote/%HOSTNAME%.log" with the system's separators.
  std::string Template(const std::string& tail) const {
    std::string path = Path("remote") + kFolderSeparator + tail;
    for (char& c : path)
      if (c == '/') c = kFolderSeparator;
    return path;
  }
  void Receive(const std::string& datagram, const std::string& peer = "127.0.0.1") {
    Deliver(datagram, peer);
    Settle();
  }
  // Every file under the private folder but the configuration, relative to it.
  std::set<std::string> Files() const {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
      if (!entry.is_directory()) files.insert(fs::relative(entry.path(), dir.Path()).generic_string());
    files.erase("syslog.conf");
    return files;
  }
};

TEST_F(FilePerMessageTest, keeps_every_hostile_host_and_tag_inside_the_templates_folder) {
  Load("*.* " + Template("%HOSTNAME%/%PROGRAMNAME%.log") + "\n");
  const struct {
    std::string host;
    std::string tag;
    std::string file;  // under remote/
  } cases[] = {
      {"../../etc/passwd", "app", "______etc_passwd/app.log"},
      {"..", "..", "__/__.log"},
      {"/", "\\", "_/_.log"},
      {".hidden", "./x", "_hidden/__x.log"},
      {std::string(300, 'h'), std::string(300, 't'), std::string(64, 'h') + "/" + std::string(64, 't') + ".log"},
      {"inv\xff\xfe", "t\xc3", "inv__/t_.log"},
      {"CON", "NUL", "_CON/_NUL.log"},
      {"com1.example", "lpt1", "_com1.example/_lpt1.log"},
      {"host", "", "host/-.log"},
  };
  for (const auto& c : cases) {
    const std::string tag_part = c.tag.empty() ? std::string() : c.tag + ": ";
    Receive("<13>Jan  1 09:05:03 " + c.host + " " + tag_part + "text");
  }
  std::set<std::string> expected;
  for (const auto& c : cases) expected.insert("remote/" + c.file);
  EXPECT_EQ(Files(), expected);
}

TEST_F(FilePerMessageTest, names_files_by_sender_facility_severity_and_time_stamp) {
  Load("*.* " + Template("%FROMHOST-IP%/%SYSLOGFACILITY-TEXT%.%SYSLOGSEVERITY-TEXT%-%$YEAR%%$MONTH%%$DAY%%$HOUR%.log") +
       "\n");
  daemon->AcceptRemote = true;
  names.names["10.1.2.3"] = "sender";
  Receive("<165>Feb  3 04:05:06 h app: x", "10.1.2.3");  // local4.notice
  const int year = NowLocal().year;
  EXPECT_EQ(Files(), (std::set<std::string>{"remote/10.1.2.3/local4.notice-" + std::to_string(year) + "020304.log"}));
}

TEST_F(FilePerMessageTest, reads_the_path_once_and_names_an_unknown_property_with_file_and_line) {
  Load("*.* " + Template("%hostname%.log") + "\n*.* " + Template("%HOST%.log") + "\n*.* " +
       Template("50%-%.log") + "\n");
  ASSERT_EQ(daemon->ConfigFindings.size(), 1u);
  EXPECT_EQ(daemon->ConfigFindings[0],
            Path("syslog.conf") + ":2: unknown property \"%HOST%\" in the file path");
  // The rule with the unknown property never acts; a '%' that forms no
  // property is text, opened at load as any fixed path.
  EXPECT_EQ(daemon->Rules[1]->Output, nullptr);
  EXPECT_EQ(Files(), (std::set<std::string>{"remote/50%-%.log"}));
  Receive("<13>Jan  1 09:05:03 router app: x");
  EXPECT_EQ(Files(), (std::set<std::string>{"remote/50%-%.log", "remote/router.log"}));
}

TEST_F(FilePerMessageTest, keeps_at_most_max_open_files_and_writes_every_line) {
  daemon->Settings.max_open_files = 3;
  Load("*.* " + Template("%HOSTNAME%.log") + "\n");
  // Two rounds over eight hosts in one output batch: files leave the cache
  // while lines are held for them.
  daemon->BeginOutputBatch();
  for (int round = 0; round < 2; ++round) {
    for (int host = 0; host < 8; ++host) {
      Receive("<13>Jan  1 09:05:03 h" + std::to_string(host) + " app: round " + std::to_string(round));
      EXPECT_LE(daemon->FileCache().Size(), 3u);
    }
  }
  daemon->FlushOutputs();
  for (int host = 0; host < 8; ++host) {
    const std::string content = ReadFile(Template("h" + std::to_string(host) + ".log"));
    const std::size_t first = content.find("app: round 0");
    const std::size_t second = content.find("app: round 1");
    EXPECT_NE(first, std::string::npos) << host;
    EXPECT_NE(second, std::string::npos) << host;
    EXPECT_LT(first, second) << host;
  }
}

TEST_F(FilePerMessageTest, opens_a_renamed_file_again_by_its_path_and_closes_all_on_hup) {
  Load("*.* " + Template("%HOSTNAME%.log") + "\n");
  DaemonLifecycle life(*daemon, loop);
  Receive("<13>Jan  1 09:05:03 a app: one");
  Receive("<13>Jan  1 09:05:03 b app: one");
  fs::rename(Template("a.log"), Template("a.log.1"));
  life.ReopenMovedLogFiles();
  Receive("<13>Jan  1 09:05:03 a app: two");
  EXPECT_NE(ReadFile(Template("a.log.1")).find("app: one"), std::string::npos);
  EXPECT_EQ(ReadFile(Template("a.log")).find("app: one"), std::string::npos);
  EXPECT_NE(ReadFile(Template("a.log")).find("app: two"), std::string::npos);

  // A HUP closes every file, also those the watch has not looked at yet
  // (logrotate renames, then signals).
  fs::rename(Template("b.log"), Template("b.log.1"));
  life.ReopenLogFiles();
  Receive("<13>Jan  1 09:05:03 b app: two");
  EXPECT_NE(ReadFile(Template("b.log.1")).find("app: one"), std::string::npos);
  EXPECT_EQ(ReadFile(Template("b.log")).find("app: one"), std::string::npos);
  EXPECT_NE(ReadFile(Template("b.log")).find("app: two"), std::string::npos);
}

TEST_F(FilePerMessageTest, holds_lines_across_receive_batches_within_the_time_bound) {
  Load("*.* " + Template("%HOSTNAME%.log") + "\n");
  const auto batch = [&](const std::string& host, bool more_input) {
    daemon->BeginOutputBatch();
    Receive("<13>Jan  1 09:05:03 " + host + " app: line");
    daemon->EndReceiveBatch(more_input);
  };
  // More input waits: the line is held, its file not even opened.
  batch("a", true);
  EXPECT_FALSE(fs::exists(Template("a.log")));
  EXPECT_EQ(daemon->FileCache().Size(), 0u);
  // Still coming after the time bound: the next batch's end writes it.
  std::this_thread::sleep_for(HeldFileLines::kTimeBound + std::chrono::milliseconds(50));
  batch("b", true);
  EXPECT_NE(ReadFile(Template("a.log")).find("app: line"), std::string::npos);
  EXPECT_NE(ReadFile(Template("b.log")).find("app: line"), std::string::npos);
  // The input runs dry: written at once.
  batch("c", true);
  EXPECT_FALSE(fs::exists(Template("c.log")));
  batch("d", false);
  EXPECT_NE(ReadFile(Template("c.log")).find("app: line"), std::string::npos);
  EXPECT_NE(ReadFile(Template("d.log")).find("app: line"), std::string::npos);
}

}  // namespace
}  // namespace hv::test
