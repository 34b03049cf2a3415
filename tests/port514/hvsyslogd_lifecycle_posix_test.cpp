// The real hvsyslogd as a service manager and logrotate meet it: --help and
// --version, the pid file, systemd's readiness, HUP, a rotated or deleted log
// file, and the orderly end on TERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "support/process.h"
#include "support/system.h"
#include "support/temp_dir.h"
#include "support/udp_peer.h"

namespace hv::test {
namespace {

using namespace std::chrono_literals;

// Runs the built daemon as a child process and checks what a service manager sees of it: output,
// exit codes, pid file, readiness datagrams and answers to signals. The Lifecycle fixture writes a
// configuration into a temporary folder, starts the daemon there and sends it datagrams, and the
// tests poll the log file until the expected text shows up. NotifySocket receives what the daemon
// would tell systemd. Port 514 is fixed, so it has to be free for each start.
const char* const kDaemon = HV_SYSLOGD_PATH;

// The order of the members matters: log is built from dir, and on destruction the daemon goes
// first and its folder last.
class Lifecycle : public ::testing::Test {
 protected:
  // Puts -f in front of the caller's options; the configuration name is relative because the child
  // runs in dir. Returns once the port line is out, so a datagram sent afterwards finds the socket
  // open.
  Child& Start(std::vector<std::string> args = {}) {
    WriteFile(dir / "syslog.conf", "*.*\t" + log + "\n");
    args.insert(args.begin(), {"-f", "syslog.conf"});
    daemon = std::make_unique<Child>(kDaemon, args, dir.Path().string());
    EXPECT_TRUE(daemon->WaitForOutput(" Listening port 514\r\n")) << daemon->Out() << daemon->Err();
    return *daemon;
  }
  // The header is the same for each message, so sending one text twice makes a repeat for the
  // daemon.
  void Send(const std::string& text) { sender.SendTo("<13>Jan  1 09:05:03 h app: " + text, 514); }
  bool FileHolds(const std::string& path, const std::string& text, std::chrono::milliseconds timeout = 10s) {
    return WaitUntil([&] { return ReadFile(path).find(text) != std::string::npos; }, timeout);
  }

  TempDir dir;
  const std::string log = dir / "log/all.log";
  UdpPeer sender;
  std::unique_ptr<Child> daemon;
};

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(Lifecycle, help_and_version_answer_on_standard_output_and_never_start_the_daemon) {
  RunOptions in_dir;
  in_dir.cwd = dir.Path().string();  // no syslog.conf there
  RunResult help = hv::test::Run(kDaemon, {"-d", "--help"}, in_dir);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--pidfile PATH"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
  RunResult version = hv::test::Run(kDaemon, {"--version"}, in_dir);
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "Halvorn syslogd ver.0.39\r\nHalvorn Project  https://halvorn.example/\r\n");
  RunResult bad = hv::test::Run(kDaemon, {"--pidfle", "x"}, in_dir);
  EXPECT_EQ(bad.exit_code, 9);
  EXPECT_NE(bad.out.find("'--pidfle'"), std::string::npos) << bad.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "debug.log"));
}

// A datagram socket in the test's folder that stands in for systemd.
class NotifySocket {
 public:
  // Binds at once, so the object has to exist before the daemon starts, or READY=1 would have
  // nowhere to go.
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~NotifySocket() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  // The next state datagram, or "" when none comes in time.
  std::string Receive(std::chrono::seconds timeout = 10s) {
    // A zero timeval would mean no time limit at all, so the timeout has to be at least one
    // second.
    timeval tv{static_cast<time_t>(timeout.count()), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buffer[512];
    // One call takes one whole datagram, so two states cannot run together. It gives -1 on a
    // timeout, which becomes the empty string below.
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  std::string path_;
  int fd_ = -1;
};

TEST_F(Lifecycle, pid_file_readiness_and_the_orderly_end_on_term) {
  NotifySocket notify(dir / "notify");
  // The child inherits the variable at its start. It is removed right after so that the second
  // daemon below cannot write to the same socket and disturb the order of the datagrams.
  SetEnv("NOTIFY_SOCKET", dir / "notify");
  Child& d = Start({"--pidfile", dir / "hvsyslogd.pid"});
  UnsetEnv("NOTIFY_SOCKET");
  EXPECT_EQ(notify.Receive(), "READY=1");
  EXPECT_EQ(ReadFile(dir / "hvsyslogd.pid"), std::to_string(d.Pid()) + "\n");
  // A second daemon with the same pid file refuses to start and leaves the
  // first one's file as it was.
  WriteFile(dir / "second.conf", "*.*\t" + (dir / "second.log") + "\n");
  RunOptions in_dir;
  in_dir.cwd = dir.Path().string();
  // Port 0 lets the system choose a free one, so the held pid file and not a clash on port 514 is
  // what makes this daemon fail.
  RunResult second =
      hv::test::Run(kDaemon, {"-f", "second.conf", "--udp", "127.0.0.1:0", "--pidfile", dir / "hvsyslogd.pid"}, in_dir);
  EXPECT_EQ(second.exit_code, 9);
  EXPECT_NE(second.out.find("is held by process " + std::to_string(d.Pid())), std::string::npos) << second.out;
  EXPECT_EQ(ReadFile(dir / "hvsyslogd.pid"), std::to_string(d.Pid()) + "\n");

  Send("before the end");
  ASSERT_TRUE(FileHolds(log, "before the end"));
  ::kill(d.Pid(), SIGTERM);
  EXPECT_EQ(notify.Receive(), "STOPPING=1");
  EXPECT_EQ(d.WaitExit(), 0) << d.Out() << d.Err();
  EXPECT_NE(ReadFile(log).find(" hvsyslogd[" + std::to_string(d.Pid()) + "]:exiting on signal 15\n"), std::string::npos)
      << ReadFile(log);
  EXPECT_FALSE(std::filesystem::exists(dir / "hvsyslogd.pid"));
}

TEST_F(Lifecycle, int_ends_in_order_too_and_a_start_up_error_stays_exit_9) {
  Child& d = Start({"-d"});
  Send("said twice");
  ASSERT_TRUE(FileHolds(log, "said twice"));
  // The repeat leaves no trace in the log until it is counted, but debug.log
  // shows each datagram as it is taken in, just before the count.
  Send("said twice");
  // Without this wait the signal could overtake the second datagram, and there would be no repeat
  // to count.
  ASSERT_TRUE(WaitUntil([&] { return Occurrences(ReadFile(dir / "debug.log"), "app: said twice") == 2; }))
      << ReadFile(dir / "debug.log");
  ::kill(d.Pid(), SIGINT);
  EXPECT_EQ(d.WaitExit(), 0);
  EXPECT_TRUE(FileHolds(log, "exiting on signal 2\n", 1s));
  // A pending repeat count is written before the last line, not lost.
  const std::string text = ReadFile(log);
  const std::size_t count = text.find("app: last message repeated 1 times\n");
  EXPECT_NE(count, std::string::npos) << text;
  EXPECT_LT(count, text.find("exiting on signal 2\n")) << text;

  RunOptions in_dir;
  in_dir.cwd = dir.Path().string();
  // syslog.conf is a regular file, so no path below it can be created, not even by root.
  RunResult unwritable = hv::test::Run(kDaemon, {"-f", "syslog.conf", "--pidfile", dir / "syslog.conf/x.pid"}, in_dir);
  EXPECT_EQ(unwritable.exit_code, 9);
  EXPECT_NE(unwritable.out.find("x.pid"), std::string::npos) << unwritable.out;
}

// Numbers in the text of every line of the files.
std::multiset<int> Numbers(const std::string& content) {
  // A multiset keeps duplicates, so a message logged twice shows up as well as a lost one.
  // std::stoi stops at the line end: "msg 42\n" gives 42.
  std::multiset<int> numbers;
  for (std::size_t at = content.find("msg "); at != std::string::npos; at = content.find("msg ", at + 1))
    numbers.insert(std::stoi(content.substr(at + 4)));
  return numbers;
}

TEST_F(Lifecycle, hup_during_a_steady_stream_after_a_rename_loses_nothing) {
  Child& d = Start();
  constexpr int kCount = 3000;
  std::atomic<int> sent{0};
  // The thread uses the fixture's sender, so the main thread must not call Send() until it has
  // joined.
  std::thread stream([&] {
    for (int i = 0; i < kCount; ++i) {
      Send("msg " + std::to_string(i));
      sent = i + 1;
      if (i % 10 == 0) std::this_thread::sleep_for(1ms);  // the loopback socket's buffer is not endless
    }
  });
  // Waits until more than 1000 of the 3000 messages are out, so the rename falls into the stream.
  WaitUntil([&] { return sent > kCount / 3; });
  // The rename comes before HUP, as in a log rotation. Until the daemon reopens its file it goes
  // on writing to the renamed one through its open descriptor.
  std::filesystem::rename(log, log + ".1");
  ::kill(d.Pid(), SIGHUP);
  // Nothing that can leave the test may stand before the join: destroying a joinable std::thread
  // ends the whole process.
  stream.join();
  Send("msg " + std::to_string(kCount));
  ASSERT_TRUE(FileHolds(log, "msg " + std::to_string(kCount) + "\n"));

  const std::string old_file = ReadFile(log + ".1");
  const std::string new_file = ReadFile(log);
  EXPECT_NE((old_file + new_file).find("]:log files reopened\n"), std::string::npos);
  std::multiset<int> numbers = Numbers(old_file + new_file);
  std::multiset<int> expected;
  for (int i = 0; i <= kCount; ++i) expected.insert(i);
  EXPECT_EQ(numbers, expected);
  // Fails if the rename came before anything had been written, when the test would prove nothing.
  EXPECT_FALSE(Numbers(old_file).empty());
}

TEST_F(Lifecycle, a_renamed_or_deleted_log_file_is_reopened_by_its_path_without_a_signal) {
  Start();
  Send("first");
  ASSERT_TRUE(FileHolds(log, "first"));

  std::filesystem::rename(log, log + ".1");
  // No message is sent before this wait, so the daemon has to notice the missing file on its own.
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(log); })) << "not made again at its path";
  Send("after the rename");
  EXPECT_TRUE(FileHolds(log, "after the rename"));

  std::filesystem::remove(log);
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(log); }));
  Send("after the deletion");
  EXPECT_TRUE(FileHolds(log, "after the deletion"));
  EXPECT_EQ(ReadFile(log + ".1").find("after"), std::string::npos);
}

TEST_F(Lifecycle, check_reports_each_bad_line_with_file_and_line_and_starts_nothing) {
  RunOptions in_dir;
  in_dir.cwd = dir.Path().string();
  WriteFile(dir / "bad.conf",
            "# findings below\n"
            "*.*\t\t" +
                log +
                "\n"
                "*.alert\tSTDOUT\n"
                "kernel.*\tSTDOUT\n"
                "*.*\tvar/log/all.log\n"
                "*.=err;auth.none\n"
                "mail,news.*;*.!crit  " +
                log + "\n");
  RunResult bad = hv::test::Run(kDaemon, {"--check", "-f", "bad.conf"}, in_dir);
  EXPECT_EQ(bad.exit_code, 1) << bad.out << bad.err;
  EXPECT_EQ(bad.out,
            "bad.conf:3: warning: a plain severity selects that severity alone here (\"*.err\" takes err, not crit), "
            "not the more urgent ones too as in sysklogd and rsyslog; --severity-and-above reads it so (said once per "
            "file)\n"
            "bad.conf:4: unknown facility \"kernel\"\n"
            "bad.conf:5: \"var/log/all.log\" is not an absolute path, so it is taken as a user name\n"
            "bad.conf:6: no action after the selector\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "log")) << "a check creates no log file";

  RunResult sample = hv::test::Run(kDaemon, {"--check", "-f", std::string(HV_SOURCE_DIR) + "/examples/syslog.conf"});
  EXPECT_EQ(sample.exit_code, 0) << sample.out;
  EXPECT_EQ(sample.out, "");

  // At start-up the same findings go to standard error and through the rules.
  WriteFile(dir / "syslog.conf", "*.*\t" + log + "\nkernel.*\tSTDOUT\n");
  // Start() is not used because it would overwrite this configuration. The bad second line does
  // not stop the daemon, as the first one is valid.
  daemon = std::make_unique<Child>(kDaemon, std::vector<std::string>{}, dir.Path().string());
  ASSERT_TRUE(daemon->WaitForOutput(" Listening port 514\r\n")) << daemon->Err();
  EXPECT_TRUE(FileHolds(log, "]:syslog.conf:2: unknown facility \"kernel\"\n"));
  EXPECT_EQ(daemon->Err(), "syslog.conf:2: unknown facility \"kernel\"\n");
}

}  // namespace
}  // namespace hv::test
