// Reception, routing and the output actions, on a daemon object fed with
// decoded messages as the receiver hands them over.
#include <gtest/gtest.h>

#include <chrono>

#include "daemon_fixture.h"
#include "platform/process.h"
#include "support/fixed_clock.h"
#include "support/log_lines.h"
#include "support/udp_peer.h"

namespace hv::test {
namespace {

// A messenger that keeps what it is asked to send.
class RecordingMessenger : public MessengerService {
 public:
  std::string ComputerName() override { return "THISPC"; }
  int MessageBufferSend(const char16_t* target, const char16_t*, const char16_t* buffer,
                        std::uint32_t byte_length) override {
    if (status != 0) return status;
    targets.emplace_back(target);
    std::string text;
    for (std::uint32_t i = 0; buffer != nullptr && i < byte_length / 2; ++i)
      text.push_back(static_cast<char>(buffer[i]));
    texts.push_back(text);
    return 0;
  }
  int status = 0;
  std::vector<std::u16string> targets;
  std::vector<std::string> texts;
};

class RoutingTest : public DaemonTest {
 protected:
  // Hands a datagram to the daemon as the receiver would.
  void Receive(const std::string& datagram, const std::string& peer = "127.0.0.1") {
    Deliver(datagram, peer);
    Settle();
  }

  // The lines of a log file with their time text checked and removed.
  std::vector<std::string> Lines(const std::string& name) { return LoggedLines(ReadFile(Path(name)), kSystemLineEnd); }

  std::string OwnTag() { return "hvsyslogd[" + std::to_string(CurrentProcessId()) + "]:"; }
};

TEST_F(RoutingTest, logs_under_the_senders_resolved_name_with_trimmed_and_escaped_text) {
  Load("*.* " + Path("all.log") + "\n");
  Receive("<13>Jan  1 09:05:03 other su[42]: ok\n");
  Receive("<13>Jan  1 09:05:03 other su[42]: two\nlines\x1b[2J end  \r\n\t");
  Receive("<13>Jan  1 09:05:03 other ");
  EXPECT_EQ(Lines("all.log"), (std::vector<std::string>{"localhost su[42]: ok",
                                                        "localhost su[42]: two#012lines#033[2J end", "localhost"}));
}

// The bytes on both edges of the escaped range, inside a logged line: a
// sender can neither end the line nor drive the terminal that shows it.
TEST_F(RoutingTest, escapes_every_control_byte_and_delete_and_keeps_the_bytes_beside_them) {
  Load("*.* " + Path("all.log") + "\n");
  const struct {
    char byte;
    const char* logged;
  } rows[] = {
      {'\x01', "#001"}, {'\x1f', "#037"}, {'\x7f', "#177"}, {'\n', "#012"},   {'\r', "#015"},
      {'\t', "\t"},     {' ', " "},       {'~', "~"},       {'\x80', "\x80"}, {'\xe9', "\xe9"},
  };
  std::vector<std::string> expected;
  for (const auto& row : rows) {
    // Each in its own text, so that no message repeats the one before.
    const std::string text = std::string("a") + row.logged[0] + "b" + row.byte + "c";
    Receive("<13>Jan  1 09:05:03 other app: " + text);
    expected.push_back(std::string("localhost app: ") + "a" + row.logged[0] + "b" + row.logged + "c");
  }
  EXPECT_EQ(Lines("all.log"), expected);
}

TEST_F(RoutingTest, eventlog_rules_have_a_writer_on_every_system_the_daemon_runs_on) {
  EXPECT_NE(daemon->EventLog, nullptr);
}

TEST_F(RoutingTest, drops_a_message_that_repeats_the_one_before) {
  Load("*.* " + Path("all.log") + "\n");
  Receive("<13>Jan  1 09:05:03 h app: A");
  Receive("<13>Jan  1 09:05:04 h app: A");  // only the time differs
  Receive("<13>Jan  1 09:05:03 h app: B");
  Receive("<13>Jan  1 09:05:03 h app: A");
  EXPECT_EQ(Lines("all.log"),
            (std::vector<std::string>{"localhost app: A", "localhost app: last message repeated 1 times",
                                      "localhost app: B", "localhost app: A"}));
}

TEST_F(RoutingTest, refuses_remote_senders_unless_told_to_accept_them) {
  names.names["10.0.0.2"] = "remote.corp.lan";
  Load("*.* " + Path("all.log") + "\n");
  Receive("<13>Jan  1 09:05:03 h app: A", "10.0.0.2");
  // Not logged, only counted and told.
  const std::string refused = "myhost " + OwnTag() +
                              "1 message from other hosts dropped: remote reception is off (-r); the last from 10.0.0.2";
  EXPECT_EQ(Lines("all.log"), (std::vector<std::string>{refused}));
  EXPECT_EQ(names.lookups, 0);
  Receive("<13>Jan  1 09:05:03 h app: A");  // the same text from loopback is no repeat
  EXPECT_EQ(Lines("all.log"), (std::vector<std::string>{refused, "localhost app: A"}));

  daemon->AcceptRemote = true;
  Receive("<13>Jan  1 09:05:03 h app: B", "10.0.0.2");
  Receive("<13>Jan  1 09:05:03 h app: C", "10.0.0.3");  // no reverse name: logged by address
  Receive("<13>Jan  1 09:05:03 h app: C", "10.0.0.2");  // the same text from another host
  EXPECT_EQ(Lines("all.log"), (std::vector<std::string>{refused, "localhost app: A", "remote.corp.lan app: B",
                                                        "10.0.0.3 app: C", "remote.corp.lan app: C"}));
}

// Dropped repeats are counted in a line with the PRI, host name and tag of
// the repeated message, routed before the next different message.
TEST_F(RoutingTest, counts_dropped_repeats_when_a_different_message_arrives) {
  Load("*.* " + Path("all.log") + "\nauth.* " + Path("auth.log") + "\n");
  for (int i = 0; i < 4; ++i) Receive("<34>Jan  1 09:05:03 h sshd[77]: Failed password for root");
  daemon->TimerTimer();  // a mark between does not end the run
  Receive("<34>Jan  1 09:05:03 h sshd[77]: Failed password for root");
  Receive("<13>Jan  1 09:05:03 h other text");
  Receive("<13>Jan  1 09:05:03 h other text");
  Receive("<13>Jan  1 09:05:03 h third");  // untagged text gives an untagged count
  const std::string mark = "myhost " + OwnTag() + "-- MARK --";
  EXPECT_EQ(Lines("auth.log"), (std::vector<std::string>{"localhost sshd[77]: Failed password for root",
                                                         "localhost sshd[77]: last message repeated 4 times"}));
  EXPECT_EQ(Lines("all.log"),
            (std::vector<std::string>{"localhost sshd[77]: Failed password for root", mark,
                                      "localhost sshd[77]: last message repeated 4 times", "localhost other text",
                                      "localhost last message repeated 1 times", "localhost third"}));
}

// The count repeats the tag of its message only when that is a program's
// name: a word with a blank before the colon is text.
TEST_F(RoutingTest, the_repeat_line_repeats_a_tag_but_no_text_before_a_colon) {
  Load("*.* " + Path("all.log") + "\n");
  for (const char* text : {"disk full: x", "disk full: x", "sshd[7]: x", "sshd[7]: x", "end"})
    Receive(std::string("<13>Jan  1 09:05:03 h ") + text);
  EXPECT_EQ(Lines("all.log"),
            (std::vector<std::string>{"localhost disk full: x", "localhost last message repeated 1 times",
                                      "localhost sshd[7]: x", "localhost sshd[7]: last message repeated 1 times",
                                      "localhost end"}));
}

TEST_F(RoutingTest, counts_repeats_again_after_the_timer_routes_the_count) {
  Load("*.* " + Path("all.log") + "\n");
  Receive("<13>Jan  1 09:05:03 h app: A");
  EXPECT_FALSE(daemon->RepeatTimer.Enabled());
  Receive("<13>Jan  1 09:05:03 h app: A");
  EXPECT_TRUE(daemon->RepeatTimer.Enabled());
  EXPECT_EQ(daemon->RepeatTimer.Interval(), 30000u);
  Receive("<13>Jan  1 09:05:03 h app: A");
  daemon->RepeatTimer.OnTimer();
  EXPECT_FALSE(daemon->RepeatTimer.Enabled());
  Receive("<13>Jan  1 09:05:03 h app: A");
  Receive("<13>Jan  1 09:05:03 h app: B");
  Receive("<13>Jan  1 09:05:03 h app: C");  // nothing dropped since B: no count
  EXPECT_EQ(Lines("all.log"),
            (std::vector<std::string>{"localhost app: A", "localhost app: last message repeated 2 times",
                                      "localhost app: last message repeated 1 times", "localhost app: B",
                                      "localhost app: C"}));
}

TEST_F(RoutingTest, repeats_of_a_refused_message_leave_no_count) {
  Load("*.* " + Path("all.log") + "\n");
  Receive("<13>Jan  1 09:05:03 h app: A", "10.0.0.2");
  Receive("<13>Jan  1 09:05:03 h app: A", "10.0.0.2");
  Receive("<13>Jan  1 09:05:03 h app: B");
  // The refusal is told once (a minute); the repeat is no logged message.
  EXPECT_EQ(Lines("all.log"),
            (std::vector<std::string>{
                "myhost " + OwnTag() +
                    "1 message from other hosts dropped: remote reception is off (-r); the last from 10.0.0.2",
                "localhost app: B"}));
}

// With --message-host the host name a message carries is logged; without
// one, or without the option, the sender's name is.
TEST_F(RoutingTest, message_host_logs_the_host_name_the_message_carries) {
  Load("*.* " + Path("all.log") + "\n");
  ParseCommandLine(*daemon, {"--message-host"});
  EXPECT_TRUE(daemon->MessageHostname);
  Receive("<13>Jan  1 09:05:03 relayed-host app: 3164");
  Receive("<13>1 2026-01-01T00:00:00Z web01.example.org app - - - 5424");
  Receive("<13>1 - - app - - - nil host");
  Receive("<13>Jan  1 09:05:03 app: no host");
  Receive("<13>no header");
  daemon->MessageHostname = false;
  Receive("<13>Jan  1 09:05:03 relayed-host app: option off");
  EXPECT_EQ(Lines("all.log"), (std::vector<std::string>{"relayed-host app: 3164", "web01.example.org app: 5424",
                                                        "localhost app: nil host", "localhost app: no host",
                                                        "localhost no header", "localhost app: option off"}));
}

TEST_F(RoutingTest, a_pid_that_is_no_number_never_blocks_later_messages) {
  Load("*.* " + Path("all.log") + "\n");
  Receive("<13>Jan  1 09:05:03 h app[x1]: one");
  Receive("<13>Jan  1 09:05:03 h app[x2]: two");
  Receive("<13>Jan  1 09:05:03 h app[7]: three");
  EXPECT_EQ(Lines("all.log").size(), 3u);
}

TEST_F(RoutingTest, applies_every_matching_rule_from_the_last_line_up) {
  Load("*.* " + Path("shared.log") + "\nmail.* " + Path("shared.log") + "\nkern.* " + Path("kern.log") + "\n");
  Receive("<22>Jan  1 09:05:03 h postfix: mail");  // mail.info
  Receive("<3>Jan  1 09:05:03 h kernel: oops");    // kern.err
  EXPECT_EQ(Lines("shared.log"),
            (std::vector<std::string>{"localhost postfix: mail", "localhost postfix: mail", "localhost kernel: oops"}));
  EXPECT_EQ(Lines("kern.log"), (std::vector<std::string>{"localhost kernel: oops"}));
}

TEST_F(RoutingTest, internal_messages_carry_the_daemons_own_identity) {
  Load("*.* " + Path("all.log") + "\nsyslog.info " + Path("own.log") + "\n");
  Receive("<18>Jan  1 09:05:03 h su[42]: mail from su");  // mail.crit
  daemon->TimerTimer();
  EXPECT_EQ(daemon->SysLogMessage.Pri(), 46);
  EXPECT_EQ(Lines("own.log"), (std::vector<std::string>{"myhost " + OwnTag() + "-- MARK --"}));
  EXPECT_EQ(Lines("all.log").back(), "myhost " + OwnTag() + "-- MARK --");
}

TEST_F(RoutingTest, a_failing_action_is_reported_once_a_minute_and_the_walk_goes_on) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no device like /dev/full that opens as a log file and refuses every write";
#endif
  ActionHealth::Clock::time_point now{};
  daemon->ReportClock = [&] { return now; };
  // /dev/full takes the open but refuses every write. It is walked before
  // the healthy file, and its own report is not sent back to it.
  Load("*.* " + Path("after.log") + "\n*.* /dev/full\n");
  Receive("<13>Jan  1 09:05:03 h app: one");
  now += std::chrono::seconds(59);
  Receive("<13>Jan  1 09:05:03 h app: two");
  Receive("<13>Jan  1 09:05:03 h app: three");
  now += std::chrono::seconds(1);
  Receive("<13>Jan  1 09:05:03 h app: four");
  const std::string report =
      "myhost " + OwnTag() + "action \"/dev/full\" failed: Cannot write file \"/dev/full\": 28 (";
  std::vector<std::string> after = Lines("after.log");
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after[0], "localhost app: one");
  EXPECT_EQ(after[1].substr(0, report.size()), report) << after[1];
  EXPECT_EQ(after[2], "localhost app: two");
  EXPECT_EQ(after[3], "localhost app: three");
  EXPECT_EQ(after[4], "localhost app: four");
  EXPECT_EQ(after[5].substr(0, report.size()), report) << after[5];
  EXPECT_NE(after[5].find(") (2 more since the last report)"), std::string::npos) << after[5];
}

// An event log that refuses entries, as a full or stopped journal does.
class RefusingEventLog : public EventLogService {
 public:
  bool GetVersion(std::uint32_t& platform_id) override {
    platform_id = 2;
    return true;
  }
  bool CreateLocalMachineKey(const std::string&) override { return true; }
  EventLogHandle OpenLog(const std::string&, const std::string&) override { return this; }
  bool ReportLogEvent(EventLogHandle, std::uint16_t, std::uint16_t, std::uint32_t, const std::string&) override {
    ++refused;
    return false;
  }
  bool CloseLog(EventLogHandle) override { return true; }
  bool ReadUserName(char* buffer, std::uint32_t* size) override {
    if (*size < 2) return false;
    buffer[0] = 'u';
    buffer[1] = '\0';
    *size = 2;
    return true;
  }
  int refused = 0;
};

TEST_F(RoutingTest, an_event_log_that_refuses_entries_is_a_failing_action) {
  RefusingEventLog refusing;
  Load("*.* EVENTLOG\n*.* " + Path("after.log") + "\n");
  daemon->EventLog = std::make_unique<TEventLogWriter>(refusing);
  Receive("<13>Jan  1 09:05:03 h app: one");
  EXPECT_EQ(refusing.refused, 1);
  const std::vector<std::string> after = Lines("after.log");
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], "localhost app: one");
  EXPECT_EQ(after[1], "myhost " + OwnTag() + "action \"EVENTLOG\" failed: cannot write an entry to the event log");
  daemon->EventLog.reset();  // the service above ends before the daemon
}

TEST_F(RoutingTest, a_report_that_fails_again_ends_on_standard_output) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no device like /dev/full";
#endif
  // Two failing rules: the report of each one fails on the other one.
  RecordingMessenger recorded;
  recorded.status = 2184;
  daemon->Messenger = std::make_unique<TNetSend>(recorded);
  daemon->Popups.SetInterval(std::chrono::milliseconds(0));  // the reports are pop-ups too
  Load("*.* /dev/full\n*.* operator\n");
  testing::internal::CaptureStdout();
  Receive("<13>Jan  1 09:05:03 h app: lost");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("action \"/dev/full\" failed"), std::string::npos) << out;
  EXPECT_NE(out.find("action \"operator\" failed: cannot deliver a message to \"operator\": status 2184"),
            std::string::npos)
      << out;
  daemon->Messenger.reset();
}

TEST_F(RoutingTest, a_recovered_action_says_so_with_what_its_failure_cost) {
  ActionHealth::Clock::time_point now{};
  daemon->ReportClock = [&] { return now; };
  RecordingMessenger recorded;
  recorded.status = 2184;
  daemon->Messenger = std::make_unique<TNetSend>(recorded);
  daemon->Popups.SetInterval(std::chrono::milliseconds(0));  // every message a pop-up
  Load("*.* operator\n*.* " + Path("all.log") + "\n");
  Receive("<13>Jan  1 09:05:03 h app: one");
  Receive("<13>Jan  1 09:05:03 h app: two");
  recorded.status = 0;
  Receive("<13>Jan  1 09:05:03 h app: three");
  // Flapping within the minute: counted, and told once a report is due.
  recorded.status = 2184;
  Receive("<13>Jan  1 09:05:03 h app: four");
  recorded.status = 0;
  Receive("<13>Jan  1 09:05:03 h app: five");
  now += std::chrono::seconds(60);
  Receive("<13>Jan  1 09:05:03 h app: six");
  const std::string own = "myhost " + OwnTag() + "action \"operator\" ";
  EXPECT_EQ(Lines("all.log"),
            (std::vector<std::string>{"localhost app: one",
                                      own + "failed: cannot deliver a message to \"operator\": status 2184",
                                      "localhost app: two", "localhost app: three",
                                      own + "works again (1 more since the last report); 2 messages lost",
                                      "localhost app: four", "localhost app: five", "localhost app: six",
                                      own + "works again (1 more since the last report); 1 message lost"}));
  daemon->Messenger.reset();
}

TEST_F(RoutingTest, a_pop_up_to_a_user_without_a_session_is_no_failure) {
  // Users who are not logged in are the usual case for "*.emerg" rules: no
  // report, and the rules after it see the message as ever.
  RecordingMessenger recorded;
  recorded.status = kNerrNameNotFound;
  daemon->Messenger = std::make_unique<TNetSend>(recorded);
  Load("*.* operator\n*.* " + Path("all.log") + "\n");
  Receive("<13>Jan  1 09:05:03 h app: one");
  Receive("<13>Jan  1 09:05:03 h app: two");
  EXPECT_EQ(Lines("all.log"), (std::vector<std::string>{"localhost app: one", "localhost app: two"}));
  for (const auto& rule : daemon->Rules) EXPECT_FALSE(rule->Health.Failing()) << rule->ActionText;
  daemon->Messenger.reset();
}

TEST_F(RoutingTest, pop_ups_are_limited_per_user_and_the_next_one_counts_those_held_back) {
  // Default interval 60 s. "operator", "CORP\\operator" and "OPERATOR" are
  // one user (rules act from the last line up); "backup" has its own limit.
  ActionHealth::Clock::time_point now{};
  daemon->ReportClock = [&] { return now; };
  RecordingMessenger recorded;
  daemon->Messenger = std::make_unique<TNetSend>(recorded);
  Load("kern.* operator\nkern.* CORP\\operator\nkern.* OPERATOR\nlocal0.* backup\n");
  Receive("<0>Jan  1 09:05:03 h app: one");    // three rules, one pop-up
  Receive("<128>Jan  1 09:05:03 h app: two");  // backup's first
  now += std::chrono::seconds(59);
  Receive("<0>Jan  1 09:05:03 h app: three");
  Receive("<128>Jan  1 09:05:03 h app: four");
  now += std::chrono::seconds(1);
  Receive("<0>Jan  1 09:05:03 h app: five");
  now += std::chrono::seconds(60);
  Receive("<0>Jan  1 09:05:03 h app: six");
  Receive("<128>Jan  1 09:05:03 h app: seven");
  std::vector<std::string> sent;
  for (std::size_t i = 0; i < recorded.texts.size(); ++i)
    sent.push_back(std::string(recorded.targets[i].begin(), recorded.targets[i].end()) + ": " + recorded.texts[i]);
  EXPECT_EQ(sent, (std::vector<std::string>{
                      "OPERATOR: <0>Jan  1 09:05:03 h app: one",
                      "backup: <128>Jan  1 09:05:03 h app: two",
                      "OPERATOR: <0>Jan  1 09:05:03 h app: five [5 pop-ups held back since the last one]",
                      "OPERATOR: <0>Jan  1 09:05:03 h app: six [2 pop-ups held back since the last one]",
                      "backup: <128>Jan  1 09:05:03 h app: seven [1 pop-up held back since the last one]",
                  }));
  daemon->Messenger.reset();
}

TEST_F(RoutingTest, forwards_rfc5424_as_rfc3164_with_its_tag_and_text) {
  UdpPeer target;
  Load("*.* @127.0.0.1:" + std::to_string(target.Port()) + "\n");
  daemon->ForwardEnabled = true;
  Receive("<165>1 2003-08-24T05:14:15.000003-07:00 192.0.2.1 myproc 8710 - [a@1 b=\"c\"] hello");
  std::optional<Datagram> got = target.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data.substr(0, 5), "<165>");
  EXPECT_EQ(got->data.substr(20), " localhost myproc[8710]: [a@1 b=\"c\"] hello");
}

TEST_F(RoutingTest, forwards_with_a_renewed_time_stamp_only_when_enabled) {
  UdpPeer target;
  Load("*.* @127.0.0.1:" + std::to_string(target.Port()) + "\n*.* @\n");
  Receive("<13>Jan  1 09:05:03 h app: A");
  EXPECT_FALSE(target.Receive(std::chrono::milliseconds(200)));

  daemon->ForwardEnabled = true;
  Receive("<13>Jan  1 09:05:03 h app: B");
  std::optional<Datagram> got = target.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data.substr(0, 4), "<13>");
  EXPECT_EQ(got->data.substr(19), " localhost app: B");
  EXPECT_NE(got->data.substr(4, 15), "Jan  1 09:05:03");
  EXPECT_FALSE(target.Receive(std::chrono::milliseconds(200)));  // "@" alone sends nothing
}

TEST_F(RoutingTest, messenger_rules_send_the_received_text_or_the_logged_line) {
  auto messenger = std::make_unique<RecordingMessenger>();
  RecordingMessenger& recorded = *messenger;
  daemon->Messenger = std::make_unique<TNetSend>(recorded);
  daemon->Popups.SetInterval(std::chrono::milliseconds(0));  // the mark follows at once
  Load("*.* operator\n");
  Receive("<13>Jan  1 09:05:03 h app: hello");
  daemon->TimerTimer();
  ASSERT_EQ(recorded.texts.size(), 2u);
  EXPECT_EQ(recorded.targets[0], u"operator");
  EXPECT_EQ(recorded.texts[0], "<13>Jan  1 09:05:03 h app: hello");
  EXPECT_NE(recorded.texts[1].find("myhost " + OwnTag() + "-- MARK --"), std::string::npos) << recorded.texts[1];
  daemon->Messenger.reset();
  messenger.reset();
}

TEST_F(RoutingTest, formats_the_time_text_of_fixed_dates_with_english_month_and_zero_padded_day) {
  daemon->SysLogMessage.SetHostname("");
  daemon->SysLogMessage.Msg().SetText("text");
  struct Case {
    DateTime now;
    const char* line;
  };
  const Case cases[] = {
      {{2025, 1, 5, 9, 5, 3, 0}, "Jan 05 09:05:03  text"},
      {{2024, 12, 31, 23, 59, 59, 999}, "Dec 31 23:59:59  text"},
      {{2024, 2, 29, 0, 0, 0, 0}, "Feb 29 00:00:00  text"},
      {{2025, 9, 30, 12, 0, 7, 0}, "Sep 30 12:00:07  text"},
  };
  FixedClock clock(cases[0].now);
  for (const Case& c : cases) {
    clock.Set(c.now);
    EXPECT_EQ(daemon->FormatLogLine(), c.line);
  }
  daemon->SysLogMessage.Msg().SetText(std::string("nul\0byte", 8));
  EXPECT_EQ(daemon->FormatLogLine().substr(17), "nul#000byte");
}

// Only the end of the line is trimmed, and it reaches back over the text
// into the host name when the text is nothing but blanks and controls.
TEST_F(RoutingTest, trims_the_end_of_the_line_across_text_and_host_name) {
  FixedClock clock({2025, 1, 5, 9, 5, 3, 0});
  const struct {
    const char* host;
    const char* text;
    const char* line;
  } cases[] = {
      {"h", "a\t \r\n", "Jan 05 09:05:03 h a"}, {"h", "\x01 a", "Jan 05 09:05:03 h #001 a"},
      {"h", " \x01", "Jan 05 09:05:03 h"},      {"h\x01x\t", "", "Jan 05 09:05:03 h#001x"},
      {"\t", "\n", "Jan 05 09:05:03"},          {"", "", "Jan 05 09:05:03"},
      {"", "x", "Jan 05 09:05:03  x"},
  };
  for (const auto& c : cases) {
    daemon->SysLogMessage.SetHostname(c.host);
    daemon->SysLogMessage.Msg().SetText(c.text);
    EXPECT_EQ(daemon->FormatLogLine(), c.line) << "host \"" << c.host << "\", text \"" << c.text << '"';
  }
}

}  // namespace
}  // namespace hv::test
