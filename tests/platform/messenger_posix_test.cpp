// The Linux messenger for real: pseudo-terminals registered as login sessions
// in a private utmp file receive the messages, read back from the master side.
#if !defined(_WIN32)

#include "platform/messenger.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#include <utmpx.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal in raw mode, so what is read from the master is exactly
// what was written to the slave. The slave stays open while the test runs.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) return;
    path_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY);
    termios mode;
    if (slave_ < 0 || tcgetattr(slave_, &mode) != 0) return;
    cfmakeraw(&mode);
    tcsetattr(slave_, TCSANOW, &mode);
  }
  ~Pty() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool Ok() const { return slave_ >= 0; }
  // The line as utmp names it: the path below /dev.
  std::string Line() const { return path_.substr(std::strlen("/dev/")); }

  // Everything that arrives until the text has been seen, or what came
  // before the time ran out.
  std::string ReadUntil(const std::string& text, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (read_.find(text) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      read_.append(buffer, static_cast<std::size_t>(n));
    }
    std::string all;
    all.swap(read_);
    return all;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::string read_;
};

struct Session {
  short type;
  std::string user;
  std::string line;
};

void WriteUtmp(const std::string& path, std::initializer_list<Session> sessions) {
  std::string bytes;
  for (const Session& s : sessions) {
    utmpx record{};
    record.ut_type = s.type;
    record.ut_pid = getpid();
    std::strncpy(record.ut_user, s.user.c_str(), sizeof record.ut_user);
    std::strncpy(record.ut_line, s.line.c_str(), sizeof record.ut_line);
    bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
  }
  test::WriteFile(path, bytes);
}

std::string Header(const std::string& from, const std::string& to) {
  return "\r\nMessage from " + from + " to " + to + ":\r\n";
}

class TerminalMessenger : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!alice_tty.Ok() || !bob_tty.Ok() || !carol_tty.Ok()) GTEST_SKIP() << "no pseudo-terminals here";
  }

  int Send(const std::u16string& target, const std::u16string& text) {
    return messenger->MessageBufferSend(target.c_str(), u"SENDER", text.empty() ? nullptr : text.c_str(),
                                        static_cast<std::uint32_t>(text.size() * 2));
  }

  test::TempDir dir;
  std::string utmp = dir / "utmp";
  std::unique_ptr<MessengerService> messenger = MakeMessengerService(utmp);
  Pty alice_tty, bob_tty, carol_tty;
};

TEST_F(TerminalMessenger, writes_a_header_and_the_text_with_controls_escaped_to_the_users_terminal) {
  WriteUtmp(utmp, {{USER_PROCESS, "alice", alice_tty.Line()}, {USER_PROCESS, "bob", bob_tty.Line()}});
  ASSERT_EQ(Send(u"alice", u"<13>line1\nline2\x1b[2J\x7f\tend\r\n"), 0);
  EXPECT_EQ(alice_tty.ReadUntil("end#015#012\r\n"),
            Header("SENDER", "alice") + "<13>line1#012line2#033[2J#177\tend#015#012\r\n");

  // Bob got nothing: the first thing on his terminal is his own message.
  ASSERT_EQ(Send(u"bob", u"for bob"), 0);
  EXPECT_EQ(bob_tty.ReadUntil("for bob\r\n"), Header("SENDER", "bob") + "for bob\r\n");
}

TEST_F(TerminalMessenger, reaches_the_user_that_a_domain_qualified_name_names) {
  WriteUtmp(utmp, {{USER_PROCESS, "alice", alice_tty.Line()}, {USER_PROCESS, "bob", bob_tty.Line()}});
  ASSERT_EQ(Send(u"CORP\\alice", u"for alice"), 0);
  EXPECT_EQ(alice_tty.ReadUntil("for alice\r\n"), Header("SENDER", "CORP\\alice") + "for alice\r\n");
  EXPECT_EQ(Send(u"CORP\\", u"x"), kNerrNameNotFound);  // no user after the domain
}

TEST_F(TerminalMessenger, turns_the_utf16_text_back_into_utf8_for_the_terminal) {
  WriteUtmp(utmp, {{USER_PROCESS, "alice", alice_tty.Line()}});
  const std::u16string text = u"\u65E5\u672C \U0001F600 " + std::u16string(1, u'\xD800') + u"x";
  ASSERT_EQ(Send(u"alice", text), 0);
  EXPECT_EQ(alice_tty.ReadUntil("x\r\n"),
            Header("SENDER", "alice") + "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBDx\r\n");
}

TEST_F(TerminalMessenger, writes_the_header_alone_for_an_empty_text) {
  WriteUtmp(utmp, {{USER_PROCESS, "alice", alice_tty.Line()}});
  ASSERT_EQ(Send(u"alice", u""), 0);
  const std::string expected = Header("SENDER", "alice") + "\r\n";
  EXPECT_EQ(alice_tty.ReadUntil(expected), expected);
}

TEST_F(TerminalMessenger, writes_once_to_every_logged_in_terminal_when_the_target_is_this_computer_in_any_case) {
  std::string computer = messenger->ComputerName();
  ASSERT_FALSE(computer.empty());
  std::string shouted = computer;
  std::transform(shouted.begin(), shouted.end(), shouted.begin(), [](unsigned char c) { return std::toupper(c); });
  WriteUtmp(utmp, {{USER_PROCESS, "alice", alice_tty.Line()},
                   {USER_PROCESS, "bob", bob_tty.Line()},
                   {USER_PROCESS, "alice2", alice_tty.Line()},  // a second session on the same terminal
                   {DEAD_PROCESS, "carol", carol_tty.Line()}});

  ASSERT_EQ(Send(std::u16string(shouted.begin(), shouted.end()), u"all"), 0);

  const std::string broadcast = Header("SENDER", shouted) + "all\r\n";
  ASSERT_EQ(Send(u"alice", u"next"), 0);
  EXPECT_EQ(alice_tty.ReadUntil("next\r\n"), broadcast + Header("SENDER", "alice") + "next\r\n");
  EXPECT_EQ(bob_tty.ReadUntil(broadcast), broadcast);

  // Carol's session had ended: her terminal first sees what comes after.
  WriteUtmp(utmp, {{USER_PROCESS, "carol", carol_tty.Line()}});
  ASSERT_EQ(Send(u"carol", u"later"), 0);
  EXPECT_EQ(carol_tty.ReadUntil("later\r\n"), Header("SENDER", "carol") + "later\r\n");
}

TEST_F(TerminalMessenger, answers_name_not_found_when_no_terminal_of_the_target_takes_the_message) {
  const struct {
    const char* why;
    std::u16string target;
    std::string utmp_line;
  } cases[] = {
      {"unknown user", u"mallory", alice_tty.Line()},
      {"empty target", u"", alice_tty.Line()},
      {"line that is not a terminal", u"alice", "null"},
      {"line that climbs out of /dev", u"alice", "../dev/" + alice_tty.Line()},
      {"terminal that is gone", u"alice", "pts/999999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    WriteUtmp(utmp, {{USER_PROCESS, "alice", c.utmp_line}, {LOGIN_PROCESS, "LOGIN", bob_tty.Line()}});
    EXPECT_EQ(Send(c.target, u"x"), kNerrNameNotFound);
  }

  std::filesystem::remove(utmp);
  EXPECT_EQ(Send(u"alice", u"x"), kNerrNameNotFound);
}

TEST_F(TerminalMessenger, answers_service_not_started_when_the_session_table_cannot_be_read) {
  // A session table that is there but unreadable says nothing about who is
  // logged in: the messenger cannot work, which is no "not logged in".
  std::filesystem::create_directory(utmp);
  EXPECT_EQ(Send(u"alice", u"x"), kNerrServiceNotStarted);
  std::filesystem::remove(utmp);
}

TEST_F(TerminalMessenger, gives_up_on_a_terminal_that_takes_no_more_instead_of_waiting) {
  WriteUtmp(utmp, {{USER_PROCESS, "alice", alice_tty.Line()}});
  // Far more than a terminal holds while nobody reads it: only part fits.
  EXPECT_EQ(Send(u"alice", std::u16string(1 << 20, u'z')), kNerrNameNotFound);
}

}  // namespace
}  // namespace hv

#endif
