// Reading the command line: single-letter options keep their meaning, long
// options are read in the same pass, and --help lists every option.
#include <gtest/gtest.h>

#include "daemon/options.h"
#include "daemon_fixture.h"
#include "platform/errors.h"

namespace hv::test {
namespace {

// "option=value" for each step, so that a case reads as one line.
std::vector<std::string> Steps(const std::vector<std::string>& args) {
  // An option without a value still gets its equals sign, so "-d" reads as "-d=".
  std::vector<std::string> out;
  for (const CommandLineStep& step : ReadCommandLine(args).steps) out.push_back(step.option + "=" + step.value);
  return out;
}

// An empty value counts as a missing one: "-r", "-m", "" yields only "-r=". Reading stops there,
// which is why the "--bogus" behind an empty "-m" value is not refused, although an unknown long
// option otherwise throws.
TEST(CommandLine, reads_short_and_long_options_in_one_pass_in_order) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {{"-d", "--pidfile", "/run/x.pid", "-f", "a.conf"}, {"-d=", "--pidfile=/run/x.pid", "-f=a.conf"}},
      {{"--pidfile=/run/x.pid", "--crlf"}, {"--pidfile=/run/x.pid", "--crlf="}},
      // A short option's value is the next argument as it stands.
      {{"-l", "--help", "-s", "-d"}, {"-l=--help", "-s=-d"}},
      // A short option without its value ends the reading.
      {{"-r", "-m", ""}, {"-r="}},
      {{"-r", "-m"}, {"-r="}},
      {{"-m", "", "--bogus"}, {}},
      // What is no option is ignored, as it always was.
      {{"-x", "-D", "plain", "--", "-"}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Steps(c.args), c.steps) << testing::PrintToString(c.args);
}

// The requests are flags of the result, apart from its steps. Position does not matter, but role
// does: after "-l", the text "--help" is that option's value and sets no flag.
TEST(CommandLine, help_version_check_and_service_requests_are_found_wherever_they_stand) {
  EXPECT_TRUE(ReadCommandLine({"-f", "x.conf", "--help"}).help);
  EXPECT_TRUE(ReadCommandLine({"-v", "--version"}).version);
  EXPECT_TRUE(ReadCommandLine({"-f", "x.conf", "--check"}).check);
  EXPECT_FALSE(ReadCommandLine({"-l", "--help"}).help);
  EXPECT_TRUE(ReadCommandLine({"-r", "--install-service", "-m", "0"}).install_service);
  EXPECT_TRUE(ReadCommandLine({"--uninstall-service"}).uninstall_service);
  EXPECT_EQ(ReadCommandLine({"--run-as-service", "C:\\logs dir", "-r"}).service_folder, "C:\\logs dir");
  // The folder is optional, so its absence is how a run without the service request is told apart.
  EXPECT_FALSE(ReadCommandLine({"-r"}).service_folder);
  EXPECT_EQ(ReadCommandLine({"--configure-service", "C:\\ProgramData\\hvsyslog"}).configure_folder,
            "C:\\ProgramData\\hvsyslog");
  EXPECT_TRUE(ReadCommandLine({"--unconfigure-service"}).unconfigure_service);
}

// Three kinds of error: an unknown name, a value missing at the end, and a value given to an
// option that takes none.
TEST(CommandLine, refuses_unknown_long_options_and_misplaced_values_naming_them) {
  const std::pair<std::vector<std::string>, std::string> bad[] = {
      {{"--bogus"}, "--bogus"},
      {{"--pidfile"}, "--pidfile"},
      {{"--crlf=yes"}, "--crlf"},
      {{"-d", "--pid-file", "x"}, "--pid-file"},
  };
  for (const auto& [args, named] : bad) {
    try {
      ReadCommandLine(args);
      ADD_FAILURE() << "accepted " << testing::PrintToString(args);
    } catch (const Exception& e) {
      // The quotes pin the exact name: for "--crlf=yes" the message must hold '--crlf' without the
      // value.
      EXPECT_NE(std::string(e.what()).find("'" + named + "'"), std::string::npos) << e.what();
    }
  }
}

TEST(CommandLine, usage_lists_every_option) {
  const std::string usage = UsageText();
  // The two spaces before and the one after tie the match to an option's own entry, so a mention
  // inside another option's help does not count.
  for (const char* name : {"-d", "-f FILE", "-h", "-l HOSTS", "-m MINUTES", "-r", "-s DOMAINS", "-v"})
    EXPECT_NE(usage.find(std::string("  ") + name + " "), std::string::npos) << name;
  // Goes through the table itself, so a long option added there is checked here without a change
  // to the test.
  for (const LongOption& option : LongOptions()) {
    EXPECT_NE(usage.find(std::string("  ") + option.name), std::string::npos) << option.name;
    EXPECT_NE(option.help, nullptr);
  }
}

class CommandLineApplied : public DaemonTest {};

// Applying the steps strictly in order would load the file first and make the folder "sub". The
// one rule shows that the file was still read.
TEST_F(CommandLineApplied, check_holds_before_an_earlier_f_loads_so_no_log_file_is_made) {
  WriteFile(dir / "syslog.conf", "*.* " + (dir / "sub/all.log") + "\n");
  ParseCommandLine(*daemon, {"-f", dir / "syslog.conf", "--check"});
  EXPECT_TRUE(daemon->Settings.check_only);
  EXPECT_EQ(daemon->Rules.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "sub"));
}

// Standing after the -f that loads the file, it still reads its selectors.
TEST_F(CommandLineApplied, severity_and_above_holds_for_a_file_loaded_before_it) {
  WriteFile(dir / "syslog.conf", "*.err " + (dir / "err.log") + "\n");
  ParseCommandLine(*daemon, {"--check", "-f", dir / "syslog.conf", "--severity-and-above"});
  ASSERT_EQ(daemon->Rules.size(), 1u);
  // The argument is facility * 8 + severity, and a lower severity is graver. With err at 3,
  // user.crit (8 + 2 = 10) is above it and matches, while user.warning (8 + 4 = 12) is below and
  // does not.
  EXPECT_TRUE(daemon->Rules[0]->MatchesSelector(8 + 2)) << "user.crit";
  EXPECT_FALSE(daemon->Rules[0]->MatchesSelector(8 + 4)) << "user.warning";
}

TEST_F(CommandLineApplied, crlf_and_pidfile_set_their_settings) {
  EXPECT_EQ(daemon->Settings.line_end, kSystemLineEnd);
  ParseCommandLine(*daemon, {"--crlf", "--pidfile", "/tmp/p"});
  EXPECT_EQ(daemon->Settings.line_end, "\r\n");
  EXPECT_EQ(daemon->Settings.pid_file, "/tmp/p");
}

TEST_F(CommandLineApplied, forward_queue_size_reads_bytes_with_units_and_refuses_the_rest) {
  EXPECT_EQ(daemon->TcpTargets().max_queue_bytes, std::size_t{32} << 20);
  // Units are powers of 1024 and taken in either case: "64k" is 65536 bytes and "8M" is 8388608.
  const std::pair<const char*, std::size_t> sizes[] = {
      {"4096", 4096}, {"64k", 64 << 10}, {"8M", 8 << 20}, {"1G", std::size_t{1} << 30}};
  for (const auto& [text, bytes] : sizes) {
    ParseCommandLine(*daemon, {"--forward-queue-size", text});
    EXPECT_EQ(daemon->TcpTargets().max_queue_bytes, bytes) << text;
  }
  // The last value has digits and a valid unit but comes to about 10^23 bytes, beyond 64 bits; it
  // must be refused and not wrap round to some small size.
  for (const char* bad : {"", "0", "M", "12X", "-5", "1.5M", "99999999999999G"})
    EXPECT_THROW(ParseCommandLine(*daemon, {"--forward-queue-size", bad}), Exception) << bad;
}

TEST_F(CommandLineApplied, queue_options_set_the_disk_queues_and_refuse_bad_values) {
  // Held by reference, so the checks below see what each later command line changes in the daemon.
  auto& targets = daemon->TcpTargets();
  EXPECT_TRUE(targets.queue_dir.empty()) << "memory only by default";
  EXPECT_EQ(targets.queue_max_bytes, std::uint64_t{1} << 30);
  EXPECT_EQ(targets.queue_sync, QueueSync::kBatch);
  ParseCommandLine(*daemon, {"--queue-dir", "/var/spool/q", "--queue-max-size", "2G", "--queue-sync", "always"});
  EXPECT_EQ(targets.queue_dir, "/var/spool/q");
  EXPECT_EQ(targets.queue_max_bytes, std::uint64_t{2} << 30);
  EXPECT_EQ(targets.queue_sync, QueueSync::kAlways);
  ParseCommandLine(*daemon, {"--queue-sync", "none"});
  EXPECT_EQ(targets.queue_sync, QueueSync::kNone);
  for (const char* bad : {"0", "12X"}) EXPECT_THROW(ParseCommandLine(*daemon, {"--queue-max-size", bad}), Exception);
  // "Batch" is refused although batch is the default mode: the words are matched with their case.
  for (const char* bad : {"", "fsync", "Batch"}) EXPECT_THROW(ParseCommandLine(*daemon, {"--queue-sync", bad}), Exception);
  // An empty folder is the default that means memory only, but it cannot be asked for by an empty
  // value.
  EXPECT_THROW(ParseCommandLine(*daemon, {"--queue-dir", ""}), Exception);
}

TEST_F(CommandLineApplied, rotation_is_off_until_asked_and_reads_its_values) {
  EXPECT_FALSE(daemon->Settings.rotation.On());
  ParseCommandLine(*daemon, {"--rotate-size", "64K", "--rotate-daily", "--rotate-keep", "30", "--rotate-compress"});
  const RotationSettings& rotation = daemon->Settings.rotation;
  EXPECT_EQ(rotation.max_bytes, std::uint64_t{64} << 10);
  EXPECT_TRUE(rotation.daily);
  EXPECT_EQ(rotation.keep, 30u);
  EXPECT_TRUE(rotation.compress);
  for (const char* bad : {"", "0", "10X", "-1"})
    EXPECT_THROW(ParseCommandLine(*daemon, {"--rotate-size", bad}), Exception) << bad;
  // 0 and 1001 are refused for their size, "+3" for its sign: the count is digits alone.
  for (const char* bad : {"0", "1001", "x", "-3", "+3"})
    EXPECT_THROW(ParseCommandLine(*daemon, {"--rotate-keep", bad}), Exception) << bad;
}

TEST_F(CommandLineApplied, popup_interval_reads_seconds_and_refuses_the_rest) {
  EXPECT_EQ(daemon->Popups.Interval(), std::chrono::seconds(60));
  ParseCommandLine(*daemon, {"--popup-interval", "0"});
  // Unlike the rotation values, 0 is a valid interval here and is stored as it stands.
  EXPECT_EQ(daemon->Popups.Interval(), std::chrono::seconds(0));
  ParseCommandLine(*daemon, {"--popup-interval", "300"});
  EXPECT_EQ(daemon->Popups.Interval(), std::chrono::seconds(300));
  // 86401 is one second more than a day.
  for (const char* bad : {"", "-1", "+5", "1m", "86401"})
    EXPECT_THROW(ParseCommandLine(*daemon, {"--popup-interval", bad}), Exception) << bad;
}

}  // namespace
}  // namespace hv::test
