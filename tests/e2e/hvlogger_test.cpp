// hvlogger end to end: the real program sends to a UDP peer on a free loopback
// port, and the tests read what arrives, what it prints and how it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/resolver.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/udp_peer.h"
#include "syslog/IdSysLogMessage.h"

namespace {

using namespace std::string_literals;
using hv::test::RunOptions;
using hv::test::RunResult;
using hv::test::TempDir;
using hv::test::UdpPeer;

// HV_LOGGER_VERSION must expand to a string literal, because it is joined to its neighbours at
// compile time. The tests compare standard output byte for byte, so a changed blank line or line
// end here fails the help, version and interactive tests together.
const std::string kBanner = "\r\nHalvorn Logger ver." HV_LOGGER_VERSION
                            "\r\n\r\n"
                            "Halvorn Project  https://halvorn.example/\r\n\r\n";
const std::string kSynopsis =
    "SYNOPSIS\r\n hvlogger [-is] [-h host:port] [-f file] [-l file] [-p pri] [-t tag] [--] [message ...]\r\n\r\n";
const std::string kReadme = "For more information, see readme.txt or readme_jp.txt(JAPANESE).\r\n";
const std::string kPrompt = "\r\nto exit, hit return or Ctrl+c\r\n\r\n";
// Standard output gains one of these for each typed line that was sent, so the number of copies
// expected after kPrompt equals the number of datagrams.
const std::string kConfirmation = "\r\nOK. message sent.\r\nto exit, hit return or Ctrl+c\r\n\r\n";

// One finished run and the texts its peer received, in order of arrival; ExpectMessages relies on
// that order.
struct Outcome {
  RunResult run;
  std::vector<std::string> datagrams;
};

// Runs hvlogger with "-h 127.0.0.1:<peer>" in front of args and collects what
// the peer got. The program has ended before the peer is read, so a datagram
// it sent is already waiting: the short wait only ends the collection.
Outcome RunLogger(const std::vector<std::string>& args, const std::string& input = {}) {
  // The peer comes first because its port goes into the arguments, and it stays alive through the
  // run so that its socket can hold what arrives.
  UdpPeer peer;
  std::vector<std::string> all = {"-h", "127.0.0.1:" + std::to_string(peer.Port())};
  // The "-h" pair has to stand in front: the first message word or a "--" in args ends the
  // options, and a later "-h" would be sent as text.
  all.insert(all.end(), args.begin(), args.end());
  RunOptions options;
  // With the default empty input, a run that has no message words finds the end of its input at
  // once and finishes after the prompt.
  options.stdin_text = input;
  Outcome outcome{hv::test::Run(HV_LOGGER_PATH, all, options), {}};
  while (auto d = peer.Receive(std::chrono::milliseconds(300))) outcome.datagrams.push_back(d->data);
  return outcome;
}

// The parts of one datagram. The date and time stay text so that a test can still tell " 5" from
// "05"; only the priority becomes a number.
struct Wire {
  int pri = -1;
  std::string month, day, hour, minute, second, host, msg;
};

// Empty text counts as no number, so "<>" is turned down before std::stoi could throw on it.
bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "<PRI>Mmm dd hh:mm:ss HOST MSG": the day is a blank and one digit below 10,
// every other number has two digits.
std::optional<Wire> ParseWire(const std::string& text) {
  // Offsets count from the '>'. In "<13>Jan  5 10:20:30 HOST :hello" it is at 3, the time with its
  // closing blank fills 4 to 19, and the host starts at 20, which is close + 17.
  std::size_t close = text.find('>');
  if (text.empty() || text[0] != '<' || close == std::string::npos) return std::nullopt;
  Wire w;
  std::string pri = text.substr(1, close - 1);
  std::string header = text.substr(close + 1, 16);  // "Mmm dd hh:mm:ss "
  // A text that ends early yields a header shorter than 16, and the fixed offsets below depend on
  // this check.
  if (!AllDigits(pri) || header.size() != 16) return std::nullopt;
  w.pri = std::stoi(pri);
  w.month = header.substr(0, 3);
  w.day = header.substr(4, 2);
  w.hour = header.substr(7, 2);
  w.minute = header.substr(10, 2);
  w.second = header.substr(13, 2);
  // " 5" and "15" pass, while "05" and " 0" do not. This checks the layout, not the range: a day
  // of "99" gets through.
  bool day_ok = w.day[0] == ' ' ? AllDigits(w.day.substr(1)) && w.day[1] != '0' : AllDigits(w.day) && w.day[0] != '0';
  if (!day_ok || !AllDigits(w.hour) || !AllDigits(w.minute) || !AllDigits(w.second) || header[3] != ' ' ||
      header[6] != ' ' || header[9] != ':' || header[12] != ':' || header[15] != ' ') {
    return std::nullopt;
  }
  std::size_t host_end = text.find(' ', close + 17);
  // A blank right at close + 17 means an empty host, which is refused just like a host with no
  // blank after it.
  if (host_end == std::string::npos || host_end == close + 17) return std::nullopt;
  w.host = text.substr(close + 17, host_end - close - 17);
  // Everything after that one blank belongs to the message, further blanks included, so tests can
  // check leading white space.
  w.msg = text.substr(host_end + 1);
  return w;
}

// expected may hold "{pid}", which stands for the decimal digits of a process id.
bool MsgMatches(const std::string& actual, const std::string& expected) {
  // Without the placeholder the texts must be equal. With it, the text before and after must match
  // and the rest must be digits: for "app[{pid}]:a" and "app[123]:a" the head takes 4 characters,
  // the tail 3, and "123" remains.
  std::size_t at = expected.find("{pid}");
  if (at == std::string::npos) return actual == expected;
  std::string head = expected.substr(0, at), tail = expected.substr(at + 5);
  // Demands at least one character for the id. It also keeps head and tail from overlapping and
  // the unsigned subtractions below from wrapping.
  if (actual.size() <= head.size() + tail.size()) return false;
  if (actual.compare(0, head.size(), head) != 0) return false;
  if (actual.compare(actual.size() - tail.size(), tail.size(), tail) != 0) return false;
  std::string digits = actual.substr(head.size(), actual.size() - head.size() - tail.size());
  return AllDigits(digits);
}

// Checks each datagram's PRI and MSG and that its header has the usual layout.
void ExpectMessages(const std::vector<std::string>& datagrams, int pri, const std::vector<std::string>& msgs) {
  // Equal sizes keep datagrams[i] in range below. A failed ASSERT leaves only this helper; the
  // calling test carries on with its next statement.
  ASSERT_EQ(datagrams.size(), msgs.size());
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    auto wire = ParseWire(datagrams[i]);
    // Stops before the empty optional would be dereferenced.
    ASSERT_TRUE(wire) << datagrams[i];
    EXPECT_EQ(wire->pri, pri) << datagrams[i];
    EXPECT_TRUE(MsgMatches(wire->msg, msgs[i])) << "got '" << wire->msg << "', want '" << msgs[i] << "'";
  }
}

// Builds what "-s" should leave on standard error: each wire text followed by CR LF, and nothing
// at all for no datagrams.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

// Each case is a whole run with its own peer. The expected priority is facility * 8 + severity:
// local3.err is 19 * 8 + 3 = 155, and the default user.notice is 1 * 8 + 5 = 13.
TEST(HvLogger, sends_one_message_per_argument_set_with_its_priority_and_text) {
  // Longer than the 31 characters of a tag that reach the wire.
  const std::string long_tag(40, 'a');
  struct Case {
    std::vector<std::string> args;
    int pri;
    std::string msg;
  };
  // A missing or unknown half of "-p" falls back to user or notice, so ".err" gives 1 * 8 + 3 =
  // 11. A tag stops at '_'. The first message word is trimmed at both ends and later ones are
  // joined to it by a blank as they are; an empty word ends the message, so "a", "", "b" sends
  // just "a".
  const Case cases[] = {
      {{"hello"}, 13, ":hello"},
      {{"-p", "local3.err", "hello"}, 155, ":hello"},
      {{"-p", "user", "hello"}, 13, ":hello"},
      {{"-p", ".err", "hello"}, 11, ":hello"},
      {{"-p", "LOCAL0.DEBUG", "hello"}, 135, ":hello"},
      {{"-p", "cron.info", "hello"}, 78, ":hello"},
      {{"-p", "uucp.info", "hello"}, 70, ":hello"},
      {{"-p", "cron2.info", "hello"}, 126, ":hello"},
      {{"-p", "bogus.nonsense", "hello"}, 13, ":hello"},
      // Every "-p" starts again from user.notice.
      {{"-p", "local3.err", "-p", "mail", "hello"}, 21, ":hello"},
      // An option is matched on the start of the trimmed argument.
      {{"-pri", "local0.info", "hello"}, 134, ":hello"},
      {{" -p\t", "local0.info", "hello"}, 134, ":hello"},
      {{"-t", "app", "hello"}, 13, "app:hello"},
      {{"-t", "my_app", "hello"}, 13, "my:hello"},
      {{"-t", long_tag, "hello"}, 13, std::string(31, 'a') + ":hello"},
      {{"-t", "first", "-t", "second", "hello"}, 13, "second:hello"},
      {{"-i", "hello"}, 13, "[{pid}]:hello"},
      {{"-t", "app", "-i", "hello"}, 13, "app[{pid}]:hello"},
      {{"--", "-p", "x"}, 13, ":-p x"},
      {{"hello", "-p", "x"}, 13, ":hello -p x"},
      {{"-lfile", "x"}, 13, ":-lfile x"},
      {{"a", "", "b"}, 13, ":a"},
      {{"   ", "hello"}, 13, ":hello"},
      {{" \t two  words ", " and more "}, 13, ":two  words  and more "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Outcome o = RunLogger(c.args);
    EXPECT_EQ(o.run.exit_code, 0);
    EXPECT_EQ(o.run.out, "");
    EXPECT_EQ(o.run.err, "");
    ExpectMessages(o.datagrams, c.pri, {c.msg});
  }
}

TEST(HvLogger, header_carries_the_send_time_and_the_local_host_address) {
  // The clock is read on both sides of the run, so the stamp has to fall between the two readings.
  std::time_t before = std::time(nullptr);
  Outcome o = RunLogger({"hello"});
  std::time_t after = std::time(nullptr);
  ASSERT_EQ(o.datagrams.size(), 1u);
  auto wire = ParseWire(o.datagrams[0]);
  ASSERT_TRUE(wire) << o.datagrams[0];

  // The test runs on the same machine as the program, so the message class must give the same host
  // here as in the datagram.
  EXPECT_EQ(wire->host, hv::TIdSysLogMessage().Hostname());
  EXPECT_TRUE(hv::IsDottedIPv4(wire->host)) << wire->host;

  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Ends at 12 when no name matches, which the assertion below reports before month is used in a
  // date.
  int month = 0;
  while (month < 12 && wire->month != kMonths[month]) ++month;
  ASSERT_LT(month, 12) << wire->month;
  // std::stoi skips the leading blank of a day such as " 5".
  int day = std::stoi(wire->day);
  EXPECT_EQ(wire->day, day < 10 ? " " + std::to_string(day) : std::to_string(day));

  // The header has no year: the stamp lies between the two readings of the
  // clock in the year of one of them.
  auto within = [&](std::time_t reading) {
    // Rebuilds the send time with the year of the given reading. If the run starts on December 31
    // and sends on January 1, the year of the first reading puts the stamp almost a year too
    // early, and the year of the second one fits.
    std::tm stamp{};
    stamp.tm_year = std::localtime(&reading)->tm_year;
    stamp.tm_mon = month;
    stamp.tm_mday = day;
    stamp.tm_hour = std::stoi(wire->hour);
    stamp.tm_min = std::stoi(wire->minute);
    stamp.tm_sec = std::stoi(wire->second);
    // Lets mktime work out whether daylight saving time applies; a fixed 0 would shift a summer
    // stamp by an hour.
    stamp.tm_isdst = -1;
    std::time_t sent = std::mktime(&stamp);
    // Two seconds of slack on either side.
    return sent >= before - 2 && sent <= after + 2;
  };
  EXPECT_TRUE(within(before) || within(after)) << o.datagrams[0];

  // Byte for byte apart from the time: "<13>Mmm dd hh:mm:ss HOST :hello".
  EXPECT_EQ(o.datagrams[0].substr(0, 4), "<13>");
  // Offset 19 is the 4 characters of "<13>" plus the 15 of the time.
  EXPECT_EQ(o.datagrams[0].substr(19), " " + hv::TIdSysLogMessage().Hostname() + " :hello");
}

// The single letters "s" and "i" may share one argument in either order.
TEST(HvLogger, echo_option_writes_the_wire_text_to_standard_error) {
  struct Case {
    std::vector<std::string> args;
    std::string msg;
  };
  const Case cases[] = {
      {{"-s", "hello"}, ":hello"},
      {{"-si", "hello"}, "[{pid}]:hello"},
      {{"-is", "hello"}, "[{pid}]:hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Outcome o = RunLogger(c.args);
    EXPECT_EQ(o.run.exit_code, 0);
    EXPECT_EQ(o.run.out, "");
    ExpectMessages(o.datagrams, 13, {c.msg});
    // Comparing with the datagrams that arrived, rather than a fixed text, covers the time and the
    // process id, which differ from run to run.
    EXPECT_EQ(o.run.err, Joined(o.datagrams));
  }
}

// "-help" is matched by its beginning, so "-helpme" works too, and it takes effect after other
// options. The peer's "-h" is in front in each run, so a message sent by mistake would be noticed.
TEST(HvLogger, help_prints_banner_synopsis_and_readme_line_and_sends_nothing) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"-help", "hello"}, {"-helpme"}, {"-p", "x", "-help"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Outcome o = RunLogger(args);
    EXPECT_EQ(o.run.exit_code, 0);
    EXPECT_EQ(o.run.out, kBanner + kSynopsis + kReadme);
    EXPECT_EQ(o.run.err, "");
    EXPECT_TRUE(o.datagrams.empty());
  }
}

TEST(HvLogger, long_help_lists_every_option_and_long_version_prints_the_banner_and_neither_sends) {
  Outcome help = RunLogger({"-p", "local3.err", "--help", "hello"});
  EXPECT_EQ(help.run.exit_code, 0);
  EXPECT_TRUE(help.datagrams.empty());
  EXPECT_EQ(help.run.err, "");
  // The line break and two blanks before the option and the blank after it tie the match to the
  // start of a help entry; without the closing blank "-h" would also be found in "-help".
  for (const char* option : {"-p", "-t", "-i", "-s", "-is, -si", "-h", "-f", "--", "-help", "--help", "--version"})
    EXPECT_NE(help.run.out.find("\n  "s + option + " "), std::string::npos) << option << " missing in:\n"
                                                                            << help.run.out;

  Outcome version = RunLogger({"--version"});
  EXPECT_EQ(version.run.exit_code, 0);
  EXPECT_EQ(version.run.out, kBanner);
  EXPECT_TRUE(version.datagrams.empty());

  // After "--" and among the message words they are text; another word that
  // begins with "--" still ends the options and is dropped.
  ExpectMessages(RunLogger({"--", "--help"}).datagrams, 13, {":--help"});
  ExpectMessages(RunLogger({"hello", "--version"}).datagrams, 13, {":hello --version"});
  ExpectMessages(RunLogger({"--helpme", "x"}).datagrams, 13, {":x"});
}

TEST(HvLogger, without_message_words_it_asks_and_an_empty_input_ends_it) {
  // "-t" without its value, an empty first word and words of blanks only all
  // leave no message.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"-t"}, {"", "hello"}, {"  ", "\t"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Outcome o = RunLogger(args);
    EXPECT_EQ(o.run.exit_code, 0);
    // No kConfirmation follows the prompt, in line with nothing having been sent.
    EXPECT_EQ(o.run.out, kBanner + kSynopsis + kPrompt);
    EXPECT_TRUE(o.datagrams.empty());
  }
}

// LF, CR LF and a lone CR each end a line, so "two\rthree" makes two messages. The empty line
// after "three" ends the program, and "after" is never sent.
TEST(HvLogger, interactive_mode_sends_typed_lines_up_to_the_first_empty_one) {
  // A line of blanks sends nothing and writes nothing; other lines go as typed.
  Outcome o = RunLogger({}, "one\n  \n\tspaced out \r\ntwo\rthree\n\nafter\n");
  EXPECT_EQ(o.run.exit_code, 0);
  // Four confirmations for four messages; the line of blanks adds none.
  EXPECT_EQ(o.run.out, kBanner + kSynopsis + kPrompt + kConfirmation + kConfirmation + kConfirmation + kConfirmation);
  EXPECT_EQ(o.run.err, "");
  ExpectMessages(o.datagrams, 13, {":one", ":\tspaced out ", ":two", ":three"});
}

TEST(HvLogger, sends_texts_and_tags_as_utf8_from_arguments_files_and_piped_input) {
  // "café ✓": on Windows the command line, the file's name and the typed
  // line reach the program in UTF-16 and must not pass through the ANSI code
  // page.
  const std::string text = "caf\xC3\xA9 \xE2\x9C\x93";
  Outcome args = RunLogger({text});
  EXPECT_EQ(args.run.exit_code, 0) << args.run.out;
  ExpectMessages(args.datagrams, 13, {":" + text});

  hv::test::TempDir dir;
  // The name is handled as UTF-8 bytes throughout, which is also the form in which it is passed to
  // "-f".
  const std::string file = reinterpret_cast<const char*>(dir.Path().u8string().c_str()) + std::string("/") + text;
  hv::test::WriteFile(dir / "plain", text + "\r\n");
  // The file is created under a plain name and then renamed through a char8_t path, which
  // std::filesystem reads as UTF-8 on every platform; a char path would go through the ANSI code
  // page on Windows.
  std::filesystem::rename(dir.Path() / "plain",
                          std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(file.c_str()))));
  Outcome from_file = RunLogger({"-f", file});
  EXPECT_EQ(from_file.run.exit_code, 0) << from_file.run.out;
  ExpectMessages(from_file.datagrams, 13, {":" + text});

  Outcome piped = RunLogger({}, text + "\n");
  ExpectMessages(piped.datagrams, 13, {":" + text});
}

TEST(HvLogger, interactive_mode_sends_a_last_line_without_line_end) {
  Outcome o = RunLogger({}, "first\nlast");
  EXPECT_EQ(o.run.exit_code, 0);
  EXPECT_EQ(o.run.out, kBanner + kSynopsis + kPrompt + kConfirmation + kConfirmation);
  ExpectMessages(o.datagrams, 13, {":first", ":last"});
}

TEST(HvLogger, interactive_mode_keeps_the_options_for_every_line_and_echoes_each) {
  Outcome o = RunLogger({"-s", "-i", "-t", "app", "-p", "local1.warn"}, "a\nb\n");
  EXPECT_EQ(o.run.exit_code, 0);
  // local1.warn is 17 * 8 + 4 = 140. Tag, process id and priority must be the same for the second
  // line as for the first.
  ExpectMessages(o.datagrams, 140, {"app[{pid}]:a", "app[{pid}]:b"});
  EXPECT_EQ(o.run.err, Joined(o.datagrams));
}

TEST(HvLogger, sends_file_lines_from_last_to_first_skipping_blank_ones) {
  struct Case {
    std::string name;
    std::string content;
    std::vector<std::string> msgs;
  };
  // More lines than one batch of datagrams (64), each still its own datagram.
  auto many_lines = [] {
    // The content grows at the end while the expected messages grow at the front, since the file
    // is sent from its last line to its first.
    Case c{"100 lines", "", {}};
    for (int i = 1; i <= 100; ++i) {
      c.content += "line " + std::to_string(i) + "\n";
      c.msgs.insert(c.msgs.begin(), ":line " + std::to_string(i));
    }
    return c;
  };
  // A zero byte ends the reading: "d" is still sent, "e" and "f" are not. The s suffix keeps that
  // byte and what follows in the string. Unlike typed lines, file lines are trimmed, so "  b  "
  // arrives as "b".
  const Case cases[] = {
      {"three lines", "one\n\ntwo\n", {":two", ":one"}},
      {"mixed line ends and a zero byte", "a\r\n  b  \rc\n \t \nd\0e\nf\n"s, {":d", ":c", ":b", ":a"}},
      {"no final line end", "x\ny", {":y", ":x"}},
      {"empty", "", {}},
      {"blank lines only", "\n  \r\n\t\n", {}},
      many_lines(),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    hv::test::WriteFile(dir / "lines.txt", c.content);
    Outcome o = RunLogger({"-f", dir / "lines.txt"});
    EXPECT_EQ(o.run.exit_code, 0);
    EXPECT_EQ(o.run.out, "");
    EXPECT_EQ(o.run.err, "");
    ExpectMessages(o.datagrams, 13, c.msgs);
  }
}

TEST(HvLogger, message_words_win_over_a_file_and_the_last_file_wins) {
  TempDir dir;
  hv::test::WriteFile(dir / "lines.txt", "from file\n");
  Outcome words = RunLogger({"-f", dir / "lines.txt", "hello"});
  EXPECT_EQ(words.run.exit_code, 0);
  ExpectMessages(words.datagrams, 13, {":hello"});

  // The first file does not exist, yet the run succeeds: a later "-f" replaces the earlier one
  // without an error for it.
  Outcome last = RunLogger({"-f", dir / "missing.txt", "-f", dir / "lines.txt"});
  EXPECT_EQ(last.run.exit_code, 0);
  ExpectMessages(last.datagrams, 13, {":from file"});
}

TEST(HvLogger, file_lines_with_echo_write_each_wire_text_after_its_send) {
  TempDir dir;
  hv::test::WriteFile(dir / "lines.txt", "one\ntwo\n");
  Outcome o = RunLogger({"-s", "-t", "app", "-f", dir / "lines.txt"});
  EXPECT_EQ(o.run.exit_code, 0);
  ExpectMessages(o.datagrams, 13, {"app:two", "app:one"});
  // No empty line follows the last one.
  EXPECT_EQ(o.run.err, Joined(o.datagrams));
}

TEST(HvLogger, file_that_cannot_be_opened_ends_with_code_9_and_sends_nothing) {
  TempDir dir;
  // A directory must fail in the same way as a missing file.
  for (const std::string& path : {dir / "missing.txt", dir.Path().string()}) {
    SCOPED_TRACE(path);
    Outcome o = RunLogger({"-s", "-f", path});
    EXPECT_EQ(o.run.exit_code, 9);
    // The error goes to standard output with the path as it was given, and even with "-s" standard
    // error stays empty.
    EXPECT_EQ(o.run.out, "ファイル " + path + " は開けません\r\n");
    EXPECT_EQ(o.run.err, "");
    EXPECT_TRUE(o.datagrams.empty());
  }
}

TEST(HvLogger, port_above_65535_is_refused_rather_than_wrapped_to_another_port) {
  // 65536 + P would land on port P if it were cut to 16 bits.
  UdpPeer wrapped;
  const std::string port = std::to_string(65536 + wrapped.Port());
  // Calls Run directly, because RunLogger would put its own valid "-h" in front.
  RunResult run = hv::test::Run(HV_LOGGER_PATH, {"-h", "127.0.0.1:" + port, "x"});
  EXPECT_EQ(run.exit_code, 9);
  EXPECT_EQ(run.out, "Invalid port number " + port + " of host \"127.0.0.1\"\r\n");
  EXPECT_FALSE(wrapped.Receive(std::chrono::milliseconds(300)));
}

TEST(HvLogger, dotted_host_parts_with_leading_zeros_are_read_as_decimal) {
  UdpPeer peer;
  for (const char* host : {"127.000.000.001", "127.0.0.01"}) {
    RunResult run = hv::test::Run(HV_LOGGER_PATH, {"-h", std::string(host) + ":" + std::to_string(peer.Port()), "x"});
    EXPECT_EQ(run.exit_code, 0) << host << ": " << run.out;
    EXPECT_TRUE(peer.Receive()) << host;
  }
}

TEST(HvLogger, a_send_error_ends_interactive_mode_with_code_9_and_no_confirmation) {
  // An empty host from "-h :port" cannot be resolved, and that needs no network.
  UdpPeer peer;
  RunOptions options;
  // Two lines are waiting, but the failure on the first one must end the program.
  options.stdin_text = "a\nb\n";
  RunResult run = hv::test::Run(HV_LOGGER_PATH, {"-h", ":" + std::to_string(peer.Port())}, options);
  EXPECT_EQ(run.exit_code, 9);
  const std::string dialogue = kBanner + kSynopsis + kPrompt;
  // Requires some error text between the dialogue and the final CR LF, whatever its wording, and
  // keeps the substr calls below in range.
  ASSERT_GT(run.out.size(), dialogue.size() + 2);
  EXPECT_EQ(run.out.substr(0, dialogue.size()), dialogue);
  EXPECT_EQ(run.out.find("OK. message sent."), std::string::npos);
  EXPECT_EQ(run.out.substr(run.out.size() - 2), "\r\n");
  EXPECT_FALSE(peer.Receive(std::chrono::milliseconds(300)));
}

}  // namespace
