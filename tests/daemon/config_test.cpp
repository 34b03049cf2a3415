// Loading syslog.conf: rule order, shared log files, and the two failures.
#include <gtest/gtest.h>

#include <filesystem>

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
  EXPECT_NE(daemon->Rules[0]->OwnedStream, nullptr);
  EXPECT_EQ(daemon->Rules[1]->OwnedStream, nullptr);
}

TEST_F(ConfigTest, one_file_named_by_two_path_texts_fails_on_the_second_open) {
  std::filesystem::create_directories(Path("d"));
  std::string plain = Path("d/a.log");
  std::string detour = Path("d/../d/a.log");
  try {
    Load("*.* " + plain + "\n*.* " + detour + "\n");
    FAIL() << "expected the second open to fail";
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find("a.log"), std::string::npos) << e.Message();
  }
  // The rules built so far stay; the failing one has no stream.
  ASSERT_EQ(daemon->Rules.size(), 2u);
  EXPECT_NE(daemon->Rules[0]->Stream, nullptr);
  EXPECT_EQ(daemon->Rules[1]->Stream, nullptr);
}

TEST_F(ConfigTest, a_second_file_appends_its_rules_and_cannot_reopen_a_path) {
  Load("*.* STDOUT\n", "first.conf");
  Load("# only comments\n\n", "second.conf");  // no failure: the first file gave rules
  Load("*.* STDERR\n", "third.conf");
  ASSERT_EQ(daemon->Rules.size(), 2u);
  EXPECT_EQ(daemon->Rules[0]->Kind, akStdOut);
  EXPECT_EQ(daemon->Rules[1]->Kind, akStdErr);

  std::string log = Path("both.log");
  Load("*.* " + log + "\n", "fourth.conf");
  EXPECT_THROW(Load("*.* " + log + "\n", "fifth.conf"), EFOpenError);
}

TEST_F(ConfigTest, refuses_a_missing_file_and_a_file_without_rules) {
  try {
    daemon->LoadConfig(Path("missing.conf"));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), " - Configuration file not found.");
  }
  try {
    Load("# nothing\n\n#*.* STDOUT\n", "empty.conf");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), " - Valid configuration line not found in \"" + Path("empty.conf") + "\".");
  }
}

}  // namespace
}  // namespace hv::test
