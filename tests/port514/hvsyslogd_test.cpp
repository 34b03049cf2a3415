// The real hvsyslogd in a private folder with its own syslog.conf, fed with
// real datagrams on UDP port 514, checked by the files and lines it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "daemon/settings.h"
#include "platform/read_file.h"
#include "platform/resolver.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/system.h"
#include "support/temp_dir.h"
#include "support/udp_peer.h"

namespace hv::test {
namespace {

using namespace std::chrono_literals;

// Starts the built daemon in a temporary folder, feeds it real UDP datagrams and compares its
// output, exit codes and log files with the expected text. DaemonE2E holds what a test shares: the
// folder, one sending socket and the running child. A test that needs a running daemon calls
// Config() first, then Start(), sends, and polls the files, as the daemon writes them at its own
// pace. Where a second daemon is started, the first is destroyed beforehand, because both need
// port 514.
const char* const kDaemon = HV_SYSLOGD_PATH;
const char* const kLogger = HV_LOGGER_PATH;
#ifdef _WIN32
const char* const kSeparator = "\\";
#else
const char* const kSeparator = "/";
#endif

// The short name the daemon logs for the loopback sender.
std::string LoopbackName() {
  std::string name = ReverseLookup("127.0.0.1");
  // Cut at the first dot: "localhost.localdomain" gives "localhost". Without a dot find() gives
  // npos and the whole name stays.
  return name.substr(0, name.find('.'));
}

class DaemonE2E : public ::testing::Test {
 protected:
  void Config(const std::string& text) { WriteFile(dir / "syslog.conf", text); }

  // Starts the daemon and waits for its port line.
  Child& Start(const std::vector<std::string>& args = {}) {
    // The new child is started before the assignment drops an old one, so call daemon.reset()
    // first when a daemon is still running, or port 514 is taken. References returned earlier are
    // invalid from then on.
    daemon = std::make_unique<Child>(kDaemon, args, dir.Path().string());
    EXPECT_TRUE(daemon->WaitForOutput(" Listening port 514\r\n")) << daemon->Out() << daemon->Err();
    return *daemon;
  }

  RunOptions InDir() const {
    RunOptions options;
    options.cwd = dir.Path().string();
    return options;
  }

  void Send(const std::string& datagram) { sender.SendTo(datagram, 514); }

  // Lines of a file once it holds at least `count` of them, time removed.
  std::vector<std::string> WaitLines(const std::string& name, std::size_t count,
                                     std::chrono::milliseconds timeout = 5s) {
    std::vector<std::string> lines;
    WaitUntil(
        [&] {
          // A read may come while a batch is being written: only what ends
          // in a line end is counted until then.
          std::string content = ReadFile(dir / name);
          // Keeps the text up to and including the last line end: "a\nb" becomes "a\n". With no
          // line end yet nothing is left.
          const std::size_t end = content.rfind(kSystemLineEnd);
          content.resize(end == std::string::npos ? 0 : end + std::string_view(kSystemLineEnd).size());
          lines = LoggedLines(content, kSystemLineEnd);
          return lines.size() >= count;
        },
        timeout);
    return lines;
  }

  // Reads once without waiting, so use it only when something else shows that the lines are
  // written, or inside a poll.
  std::vector<std::string> Lines(const std::string& name) { return LoggedLines(ReadFile(dir / name), kSystemLineEnd); }

  TempDir dir;
  UdpPeer sender;
  std::unique_ptr<Child> daemon;
};

TEST_F(DaemonE2E, starts_with_banner_and_port_line_and_creates_log_files) {
  // Neither folder exists beforehand, so the daemon has to create both and the file before any
  // message arrives.
  std::string log = dir / "nested/folder/messages.log";
  Config("*.*\t" + log + "\n");
  Child& d = Start();
  EXPECT_EQ(d.Out(), "Halvorn syslogd ver." HV_SYSLOGD_VERSION
                     "\r\nHalvorn Project  https://halvorn.example/\r\n Listening port 514\r\n");
  EXPECT_TRUE(std::filesystem::exists(log));
}

TEST_F(DaemonE2E, version_option_prints_the_banner_and_exits_9_without_configuration) {
  // No syslog.conf is written here, so -v must be answered without one.
  RunResult r = hv::test::Run(kDaemon, {"-v"}, InDir());
  EXPECT_EQ(r.exit_code, 9);
  EXPECT_EQ(r.out, "Halvorn syslogd ver." HV_SYSLOGD_VERSION "\r\nHalvorn Project  https://halvorn.example/\r\n");
}

TEST_F(DaemonE2E, start_up_failures_exit_9_with_their_text_and_no_banner) {
  RunResult missing = hv::test::Run(kDaemon, {}, InDir());
  EXPECT_EQ(missing.exit_code, 9);
  EXPECT_EQ(missing.out, " - Configuration file not found.\r\nhvsyslogd: syslog.conf: No such file or directory\r\n");

  Config("*.* STDOUT\n");
  RunResult missing_f = hv::test::Run(kDaemon, {"-f", "other.conf"}, InDir());
  EXPECT_EQ(missing_f.exit_code, 9);
  EXPECT_EQ(missing_f.out, " - Configuration file not found.\r\nhvsyslogd: other.conf: No such file or directory\r\n");

  Config("# nothing but comments\n");
  RunResult empty = hv::test::Run(kDaemon, {}, InDir());
  EXPECT_EQ(empty.exit_code, 9);
  EXPECT_EQ(empty.out, " - Valid configuration line not found in \"syslog.conf\".\r\n");

  // The configuration is valid again, so the occupied port is the only thing left to fail. The
  // holder keeps it until the test ends, so a case that needs the port cannot follow.
  Config("*.* STDOUT\n");
  UdpPeer holder(514, "0.0.0.0");
  RunResult taken = hv::test::Run(kDaemon, {}, InDir());
  EXPECT_EQ(taken.exit_code, 9);
  EXPECT_EQ(taken.out, "Could not bind socket. Address and port are already in use.\r\n");
}

TEST_F(DaemonE2E, debug_option_lists_the_files_read_after_it) {
  Config("*.* STDOUT\n# comment\n\n");
  WriteFile(dir / "second.conf", "*.* STDERR\n");
  // syslog.conf is read before -d and so is not listed; only second.conf, which follows it,
  // appears ahead of the banner.
  Child& d = Start({"-f", "syslog.conf", "-d", "-f", "second.conf"});
  EXPECT_EQ(d.Out().substr(0, d.Out().find("Halvorn")), "### No.001 : *.* STDERR\r\n");

  daemon.reset();
  Child& d2 = Start({"-d", "-f", "syslog.conf"});
  EXPECT_EQ(d2.Out().substr(0, d2.Out().find("Halvorn")),
            "### No.001 :  --- comment --- \r\n"
            "### No.002 :  --- comment --- # comment\r\n"
            "### No.003 : *.* STDOUT\r\n");
}

TEST_F(DaemonE2E, logs_datagrams_by_the_rules_under_the_resolved_sender_name) {
  Config("*.*\t" + (dir / "all.log") + "\n*.*\tSTDOUT\nmail.*\t" + (dir / "mail.log") + "\n");
  Child& d = Start();
  Send("<13>Jan  1 09:05:03 other su[42]: first  \n");
  Send("<13>Jan  1 09:05:03 other su[42]: first  \n");  // a duplicate
  // Priority 22 is 2 * 8 + 6, facility mail, so this message also matches the mail rule. The
  // escape and the line feed come out as octal #033 and #012.
  Send("<22>Oct 11 22:14:15 other postfix: esc\x1b[31m and\nnewline");
  Send("<13>Jan  1 09:05:03 other su[42]: first  \n");  // A, B, A: logged again
  std::string host = LoopbackName();
  std::vector<std::string> all = WaitLines("all.log", 4);
  // Four datagrams give four lines: the dropped duplicate is replaced by a count, written when the
  // next different message comes. The host is the resolved loopback name, not the "other" in the
  // datagrams, and the trailing blanks are gone.
  EXPECT_EQ(all, (std::vector<std::string>{host + " su[42]: first", host + " su[42]: last message repeated 1 times",
                                           host + " postfix: esc#033[31m and#012newline", host + " su[42]: first"}));
  EXPECT_EQ(Lines("mail.log"), (std::vector<std::string>{host + " postfix: esc#033[31m and#012newline"}));
  // Rules run from the last line up: the mail file first, standard output
  // after the all-file line.
  EXPECT_TRUE(WaitUntil([&] { return d.Out().find("postfix") != std::string::npos; }));
}

TEST_F(DaemonE2E, a_utf8_configuration_with_a_byte_order_mark_names_a_non_ascii_file) {
  // As Notepad saves it: a byte order mark, then "café✓.log" in UTF-8.
  const std::u8string folder = dir.Path().u8string();
  // The bytes of the UTF-8 path are copied one by one, so the name in the configuration does not
  // depend on the system's code page.
  const std::string log = std::string(folder.begin(), folder.end()) + kSeparator + "caf\xC3\xA9\xE2\x9C\x93.log";
  // The mark must not become part of the first selector, nor the carriage return part of the file
  // name.
  Config("\xEF\xBB\xBF*.*\t" + log + "\r\n");
  Start();
  Send("<13>Jan  1 09:05:03 other tag: caf\xC3\xA9");
  std::string content;
  EXPECT_TRUE(WaitUntil([&] {
    return ReadWholeFile(log, content) && content.find("tag: caf\xC3\xA9") != std::string::npos;
  })) << content;
}

TEST_F(DaemonE2E, refuses_other_senders_unless_remote_is_accepted) {
  if (const std::string wine = WineVersion(); !wine.empty())
    GTEST_SKIP() << "Wine (" << wine << ") sends from a socket bound to 127.0.0.2 with the source address 127.0.0.1";
  Config("*.*\t" + (dir / "all.log") + "\n");
  UdpPeer other(0, "127.0.0.2");
  Start();
  other.SendTo("<13>Jan  1 09:05:03 h app: from 127.0.0.2", 514);
  // Sent after the foreign datagram, so once the marker is logged the other one has been dealt
  // with.
  Send("<13>Jan  1 09:05:03 h app: marker");
  // The refused datagram is not logged, only told.
  const std::vector<std::string> lines_before = WaitLines("all.log", 2);
  ASSERT_EQ(lines_before.size(), 2u);
  EXPECT_NE(lines_before[0].find("]:1 message from other hosts dropped: remote reception is off (-r); the last "
                                 "from 127.0.0.2"),
            std::string::npos)
      << lines_before[0];
  EXPECT_EQ(lines_before[1], LoopbackName() + " app: marker");

  daemon.reset();
  Start({"-r"});
  other.SendTo("<13>Jan  1 09:05:03 h app: from 127.0.0.2", 514);
  // Where the first daemon was stopped by a signal, it logged its end.
  std::vector<std::string> lines;
  EXPECT_TRUE(WaitUntil([&] {
    lines = Lines("all.log");
    return !lines.empty() && lines.back().find(" app: from 127.0.0.2") != std::string::npos;
  })) << lines.back();
}

TEST_F(DaemonE2E, forwards_to_another_host_only_with_the_h_option) {
  UdpPeer target;
  Config("*.*\t@127.0.0.1:" + std::to_string(target.Port()) + "\n*.*\t" + (dir / "all.log") + "\n");
  Start();
  Send("<13>Jan  1 09:05:03 h app: one");
  WaitLines("all.log", 1);
  // The log line shows that the datagram was taken in, so a forward would arrive soon; its absence
  // can only be shown by waiting.
  EXPECT_FALSE(target.Receive(300ms));

  daemon.reset();
  Start({"-h"});
  Send("<13>Jan  1 09:05:03 h app: two");
  std::optional<Datagram> got = target.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data.substr(0, 4), "<13>");
  // Skips the 4 characters of "<13>" and 15 of the time, as in "Jan  1 09:05:03", and starts at
  // the blank before the host name.
  EXPECT_EQ(got->data.substr(19), " " + LoopbackName() + " app: two");
}

TEST_F(DaemonE2E, writes_marks_with_its_own_identity) {
  Config("syslog.info\t" + (dir / "own.log") + "\n");
  // Set only around the start, because the child inherits it then. Two marks have to appear within
  // the 5 seconds of WaitLines().
  SetEnv("HVSYSLOGD_TEST_MARK_MS", "200");
  Child& d = Start();
  UnsetEnv("HVSYSLOGD_TEST_MARK_MS");
  std::vector<std::string> lines = WaitLines("own.log", 2);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" hvsyslogd[" + std::to_string(d.Pid()) + "]:-- MARK --"), std::string::npos) << lines[0];
}

TEST_F(DaemonE2E, debug_log_traces_receptions_and_name_look_ups) {
  if (const std::string wine = WineVersion(); !wine.empty())
    GTEST_SKIP() << "Wine (" << wine << ") sends from a socket bound to 127.0.0.2 with the source address 127.0.0.1";
  Config("*.*\t" + (dir / "all.log") + "\n");
  UdpPeer other(0, "127.0.0.2");
  Start({"-d", "-r"});
  Send("<13>Jan  1 09:05:03 h app: traced");
  other.SendTo("<13>Jan  1 09:05:03 h app: new sender", 514);  // a new address is looked up
  WaitLines("all.log", 2);
  std::string debug = ReadFile(dir / "debug.log");
  EXPECT_TRUE(std::regex_search(debug, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} : "
                                                  "Received, <13>Jan  1 09:05:03 h app: traced" +
                                                  std::string(kSystemLineEnd))))
      << debug;
  EXPECT_NE(debug.find(" : Name resolve cache generate. DISPLAY HOSTNAME="), std::string::npos) << debug;
  EXPECT_NE(debug.find(", IP=127.0.0.2, "), std::string::npos) << debug;
}

TEST_F(DaemonE2E, logs_what_util_linux_logger_and_hvlogger_send) {
#ifdef _WIN32
  GTEST_SKIP() << "util-linux logger is a Linux program; the Windows build has only hvlogger to send with";
#endif
  Config("*.*\t" + (dir / "all.log") + "\n");
  Start();
  RunResult ul = hv::test::Run("/usr/bin/logger",
                               {"-n", "127.0.0.1", "-P", "514", "-d", "--rfc3164", "-t", "ultag", "from util-linux"});
  ASSERT_EQ(ul.exit_code, 0) << ul.err;
  // The first line is awaited before the second sender runs, which fixes the order compared below.
  WaitLines("all.log", 1);
  RunResult hv = hv::test::Run(kLogger, {"-t", "hvtag", "-p", "local3.err", "from hvlogger"});
  ASSERT_EQ(hv.exit_code, 0) << hv.out;
  std::string host = LoopbackName();
  EXPECT_EQ(WaitLines("all.log", 2),
            (std::vector<std::string>{host + " ultag: from util-linux", host + " hvtag:from hvlogger"}));
}

TEST_F(DaemonE2E, survives_a_flood_of_malformed_datagrams) {
  Config("*.*\t" + (dir / "all.log") + "\n");
  Child& d = Start();
  std::string binary;
  for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
  const std::vector<std::string> junk = {
      "",
      binary,
      std::string(3000, 'x'),
      std::string(9000, 'y'),
      "<999>Jan  1 09:05:03 h bad pri",
      "<13>no header at all",
      "<1a>odd",
      "<13>Feb 30 00:00:00 h impossible date",
  };
  // A fresh daemon's duplicate test compares with an empty message from the
  // local address, which an empty first datagram would repeat.
  Send("<13>Jan  1 09:05:03 h app: start");
  // 50 rounds of 8 make 400 datagrams. The round number tells the rounds apart; the empty one
  // stays empty, but a different datagram goes before it each time, so it is not dropped as a
  // repeat.
  for (int round = 0; round < 50; ++round)
    for (const std::string& j : junk) Send(j + (j.empty() ? "" : std::to_string(round)));
  Send("<13>Jan  1 09:05:03 h app: still here");
  // 400 junk lines, the start and end messages and one report of cut datagrams make 403.
  std::vector<std::string> lines = WaitLines("all.log", 403, 10s);
  ASSERT_TRUE(d.Running());
  // Every datagram was logged, each on one line, the 9000-byte ones cut to
  // 8192 bytes; the first cut was reported at once, the rest only counted.
  EXPECT_EQ(lines.size(), 403u);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find(" bytes cut (") != std::string::npos; }),
            1);
  EXPECT_EQ(lines.back(), LoopbackName() + " app: still here");
  // Line ends occur only as whole line ends of the system, never inside a line.
  std::string content = ReadFile(dir / "all.log");
  const std::string eol = kSystemLineEnd;
  for (std::size_t i = 0; i < content.size(); ++i) {
    // A line feed must be the last character of a whole line end. Comparing i + 1 with the size
    // first keeps the subtraction from going below zero at the start of the file.
    if (content[i] == '\n') {
      ASSERT_TRUE(i + 1 >= eol.size() && content.compare(i + 1 - eol.size(), eol.size(), eol) == 0)
          << "stray line feed at " << i;
    }
    // A carriage return is allowed only where "\r\n" is the system's line end and the line feed
    // follows.
    if (content[i] == '\r') {
      ASSERT_TRUE(eol == "\r\n" && i + 1 < content.size() && content[i + 1] == '\n') << "stray CR at " << i;
    }
  }
}

}  // namespace
}  // namespace hv::test
