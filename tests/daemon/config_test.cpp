// Loading syslog.conf: rule order, shared log files, and the two failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "daemon_fixture.h"

namespace hv::test {
namespace {

using ConfigTest = DaemonTest;

TEST_F(ConfigTest, keeps_the_rules_in_reverse_file_order) {
  Load("*.* STDOUT\n# comment\n\n*.* " + Path("a.log") + "\nmail.* STDERR\n");
  ASSERT_EQ(daemon->Rules.size(), 3u);
  EXPECT_EQ(daemon->Rules[0]->Kind, akStdErr);
  EXPECT_EQ(daemon->Rules[1]->Kind, akFile);
  EXPECT_EQ(daemon->Rules[2]->Kind, akStdOut);
  EXPECT_EQ(daemon->ConfigFileName, Path("syslog.conf"));
}

// The tab separator and the CRLF ending matter here: a carriage return left on the path would
// create a file of another name, and the exists check would fail.
TEST_F(ConfigTest, creates_the_folder_chain_and_an_empty_file_at_load) {
  std::string log = Path("deep/er/messages.log");
  Load("*.*\t" + log + "\r\n");
  EXPECT_TRUE(std::filesystem::exists(log));
  EXPECT_EQ(std::filesystem::file_size(log), 0u);
  ASSERT_NE(daemon->Rules[0]->Stream, nullptr);
}

TEST_F(ConfigTest, rules_for_the_same_path_share_one_stream) {
  std::string log = Path("shared.log");
  Load("mail.* " + log + "\nkern.* " + log + "\n");
  ASSERT_EQ(daemon->Rules.size(), 2u);
  EXPECT_EQ(daemon->Rules[0]->Stream, daemon->Rules[1]->Stream);
  // Index 0 is the kern line, the later one in the file. It holds OwnedStream, while the mail rule
  // only points at the same stream.
  EXPECT_NE(daemon->Rules[0]->OwnedStream, nullptr);
  EXPECT_EQ(daemon->Rules[1]->OwnedStream, nullptr);
}

TEST_F(ConfigTest, one_file_under_two_spellings_shares_one_stream) {
  // On POSIX "d/.." resolves only when d exists, so the folder is made before any spelling is
  // tried.
  std::filesystem::create_directories(Path("d"));
  const std::string plain = Path("d/a.log");
  std::vector<std::string> spellings = {Path("d/../d/a.log"), Path("d/./a.log"), Path("d//a.log")};
#ifdef _WIN32
  spellings.push_back(Path("D/A.LOG"));  // case does not count on Windows
  // Forward slashes after the drive's "X:\" (the mark of a file rule).
  std::string forward = Path("d/a.log");
  std::replace(forward.begin() + 3, forward.end(), '\\', '/');
  spellings.push_back(forward);
#endif
  for (const std::string& other : spellings) {
    daemon.reset();  // closes the files of the previous round
    // A fresh daemon per round is needed because loads append: a second round on the old one would
    // leave four rules, not two.
    daemon = std::make_unique<THVSyslogDaemon>(loop, names.Services());
    Load("mail.* " + plain + "\nkern.* " + other + "\n");
    ASSERT_EQ(daemon->Rules.size(), 2u) << other;
    // Two null streams would also compare equal, so this check keeps the next one meaningful.
    EXPECT_NE(daemon->Rules[0]->Stream, nullptr) << other;
    EXPECT_EQ(daemon->Rules[0]->Stream, daemon->Rules[1]->Stream) << other;
  }
}

TEST_F(ConfigTest, different_files_in_one_folder_keep_their_own_streams) {
  Load("mail.* " + Path("a.log") + "\nkern.* " + Path("b.log") + "\n");
  ASSERT_EQ(daemon->Rules.size(), 2u);
  EXPECT_NE(daemon->Rules[0]->Stream, daemon->Rules[1]->Stream);
}

TEST_F(ConfigTest, a_byte_order_mark_does_not_hide_the_first_rule) {
  Load("\xEF\xBB\xBF*.* STDOUT\r\nmail.* STDERR\r\n");
  ASSERT_EQ(daemon->Rules.size(), 2u);
  EXPECT_EQ(daemon->Rules[1]->Kind, akStdOut);
  EXPECT_EQ(daemon->Rules[1]->FacilityText, "*");
}

TEST_F(ConfigTest, a_second_file_appends_its_rules_and_cannot_reopen_a_path) {
  Load("*.* STDOUT\n", "first.conf");
  Load("# only comments\n\n", "second.conf");  // no failure: the first file gave rules
  Load("*.* STDERR\n", "third.conf");
  ASSERT_EQ(daemon->Rules.size(), 2u);
  // Reversal applies within one file; across loads the earlier file's rule stays in front.
  EXPECT_EQ(daemon->Rules[0]->Kind, akStdOut);
  EXPECT_EQ(daemon->Rules[1]->Kind, akStdErr);

  std::string log = Path("both.log");
  Load("*.* " + log + "\n", "fourth.conf");
  // Sharing a stream works between rules of one load. Here the path is already open from
  // fourth.conf, so a later load naming it throws.
  EXPECT_THROW(Load("*.* " + log + "\n", "fifth.conf"), EFOpenError);
}

TEST_F(ConfigTest, refuses_a_missing_file_and_a_file_without_rules) {
  try {
    daemon->LoadConfig(Path("missing.conf"));
    FAIL();
  } catch (const Exception& e) {
    // The historical first line, then the file and the reason.
    EXPECT_EQ(e.Message(),
              " - Configuration file not found.\r\nhvsyslogd: " + Path("missing.conf") + ": No such file or directory");
  }
  try {
    // The commented-out rule does not count. This load fails where second.conf passed above,
    // because the daemon holds no rules yet.
    Load("# nothing\n\n#*.* STDOUT\n", "empty.conf");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), " - Valid configuration line not found in \"" + Path("empty.conf") + "\".");
  }
}

}  // namespace
}  // namespace hv::test
