// The line formats: a table of received messages through each of them, the
// ";NAME" suffix of a rule, and the default that --file-format gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "daemon/formats/format_names.h"
#include "daemon/formats/json_text.h"
#include "daemon/message_record.h"
#include "daemon_fixture.h"
#include "daemon/options.h"
#include "platform/paths.h"
#include "support/fixed_clock.h"

namespace hv::test {
namespace {

// "+hh:mm" of the local zone at a local date-time, from the C library's
// own conversion, so that the table holds in any zone.
std::string ZoneAt(const DateTime& local) {
  // The same date and time is converted once as local time and once as if it were UTC; the
  // difference is the zone's offset. At +01:00, 15:37:55 local is 14:37:55 UTC, so as_utc is 3600
  // seconds larger, which gives 60 minutes and "+01:00".
  const std::int64_t unix_seconds = LocalToUnixSeconds(local);
  const std::int64_t as_utc = DaysFromCivil(local.year, local.month, local.day) * 86400 + local.hour * 3600 +
                              local.minute * 60 + local.second;
  const long minutes = static_cast<long>((as_utc - unix_seconds) / 60);
  char text[16];
  // The sign is written on its own and the numbers from the absolute value. At -30 minutes the
  // hours are 0 and could not carry the sign. The remainder by 100 keeps the hours to two digits.
  std::snprintf(text, sizeof text, "%c%02d:%02d", minutes < 0 ? '-' : '+', static_cast<int>(std::labs(minutes) / 60 % 100),
                static_cast<int>(std::labs(minutes) % 60));
  return text;
}

// The text with every "{Z}" replaced by the zone.
std::string WithZone(std::string text, const std::string& zone) {
  // The search goes on from the last replacement, so every mark is found. It ends because the zone
  // text contains no mark itself.
  for (std::size_t at = text.find("{Z}"); at != std::string::npos; at = text.find("{Z}", at))
    text.replace(at, 3, zone);
  return text;
}

std::string Line(LineFormatName name, const std::string& datagram, const DateTime& received) {
  FixedClock clock(received);  // the year of an RFC 3164 stamp is the clock's
  TIdSysLogMessage message("192.0.2.10");
  message.ReadFromStream(datagram, datagram.size(), "192.0.2.1");
  // The record takes milliseconds since 1970, so the 123 ms of the table's time come out as
  // ".123000".
  const MessageRecord record(message, &message, &datagram, LocalToUnixSeconds(received) * 1000 + received.msec);
  std::string out = "kept|";  // a format appends, never replaces
  MakeLineFormat(name)->AppendLine(out, record);
  EXPECT_EQ(out.rfind("kept|", 0), 0u);
  // Five is the length of "kept|".
  return out.substr(5);
}

TEST(LineFormats, write_each_message_of_the_table_as_each_format_says) {
  // One second later than the 15:37:54 in the RFC 3164 datagrams and with a fraction, so an
  // expected line shows which of the two times a format has used.
  const DateTime received{2026, 12, 17, 15, 37, 55, 123};
  // To add a case, write "{Z}" wherever the local zone is expected; a stamp that brought its own
  // offset keeps that one. The priority gives the json names and codes: 165 is 20 * 8 + 5, local4
  // and notice.
  const struct {
    const char* what;
    std::string datagram;
    // Shows the received time in every case, whatever stamp the sender wrote.
    const char* traditional;
    // Shows the sender's stamp if that has a fraction, as .5Z, which becomes .500000+00:00, and
    // the received time if not.
    const char* rfc3339;
    // Keeps the sender's stamp. The app name has to be printable ASCII, so the two bytes of the u
    // with dots become two underscores. Control bytes in the text appear as # and three octal
    // digits: 0x01 is #001 and 0x7F is #177, while a tab stays.
    const char* rfc5424;
    const char* json;
  } cases[] = {
      {"an RFC 3164 message with a tag and PID", "<13>Dec 17 15:37:54 myhost sshd[77]: Accepted key\n",
       "Dec 17 15:37:55 myhost sshd[77]: Accepted key",
       "2026-12-17T15:37:55.123000{Z} myhost sshd[77]: Accepted key",
       "<13>1 2026-12-17T15:37:54{Z} myhost sshd 77 - - Accepted key",
       R"({"received":"2026-12-17T15:37:55.123000{Z}","time":"2026-12-17T15:37:54{Z}","host":"myhost",)"
       R"("from":"192.0.2.1","facility":"user","facility_code":1,"severity":"notice","severity_code":5,)"
       R"("app":"sshd","pid":77,"msgid":"","sd":{},"msg":"Accepted key"})"},
      {"an RFC 5424 message with every field and escaped SD values",
       "<165>1 2026-12-17T15:37:54.966703+00:00 host1 myproc 8710 ID47 [ex@32473 a=\"q\\\"x\\]y\\\\z\" "
       "b=\"\"][b@1] An \x01 event",
       "Dec 17 15:37:55 host1 myproc[8710]: An #001 event",
       "2026-12-17T15:37:54.966703+00:00 host1 myproc[8710]: An #001 event",
       "<165>1 2026-12-17T15:37:54.966703+00:00 host1 myproc 8710 ID47 [ex@32473 a=\"q\\\"x\\]y\\\\z\" b=\"\"][b@1] "
       "An #001 event",
       R"({"received":"2026-12-17T15:37:55.123000{Z}","time":"2026-12-17T15:37:54.966703+00:00","host":"host1",)"
       R"("from":"192.0.2.1","facility":"local4","facility_code":20,"severity":"notice","severity_code":5,)"
       R"("app":"myproc","pid":8710,"msgid":"ID47","sd":{"ex@32473":{"a":"q\"x]y\\z","b":""},"b@1":{}},)"
       R"("msg":"An \u0001 event"})"},
      {"an RFC 5424 message of nil fields, a stamp without fraction",
       "<14>1 2026-12-17T10:00:00.5Z - - - - - text", "Dec 17 15:37:55 192.0.2.1 text",
       "2026-12-17T10:00:00.500000+00:00 192.0.2.1 text", "<14>1 2026-12-17T10:00:00.500000+00:00 192.0.2.1 - - - - text",
       R"({"received":"2026-12-17T15:37:55.123000{Z}","time":"2026-12-17T10:00:00.500000+00:00",)"
       R"("host":"192.0.2.1","from":"192.0.2.1","facility":"user","facility_code":1,"severity":"info",)"
       R"("severity_code":6,"app":"","pid":null,"msgid":"","sd":{},"msg":"text"})"},
      {"a stamp without fraction: rfc3339 shows the received time", "<14>1 2026-12-17T10:00:00-02:30 h a - - - x",
       "Dec 17 15:37:55 h a: x", "2026-12-17T15:37:55.123000{Z} h a: x",
       "<14>1 2026-12-17T10:00:00-02:30 h a - - - x",
       R"({"received":"2026-12-17T15:37:55.123000{Z}","time":"2026-12-17T10:00:00-02:30","host":"h",)"
       R"("from":"192.0.2.1","facility":"user","facility_code":1,"severity":"info","severity_code":6,)"
       R"("app":"a","pid":null,"msgid":"","sd":{},"msg":"x"})"},
      {"hostile bytes: quotes, backslashes, invalid UTF-8, a tag that is not ASCII",
       "<11>Dec 17 15:37:54 h s\xc3\xbcu[x]: \"q\" \\ \xff\xc3\x28 \xe2\x82\xac\tend\x7f\r\n",
       "Dec 17 15:37:55 h s\xc3\xbcu[x]: \"q\" \\ \xff\xc3\x28 \xe2\x82\xac\tend#177",
       "2026-12-17T15:37:55.123000{Z} h s\xc3\xbcu[x]: \"q\" \\ \xff\xc3\x28 \xe2\x82\xac\tend#177",
       "<11>1 2026-12-17T15:37:54{Z} h s__u x - - \"q\" \\ \xff\xc3\x28 \xe2\x82\xac\tend#177",
       R"({"received":"2026-12-17T15:37:55.123000{Z}","time":"2026-12-17T15:37:54{Z}","host":"h",)"
       R"("from":"192.0.2.1","facility":"user","facility_code":1,"severity":"err","severity_code":3,)"
       R"("app":"s)" "\xc3\xbc" R"(u","pid":null,"msgid":"","sd":{},"msg":"\"q\" \\ \ufffd\ufffd( )"
       "\xe2\x82\xac"
       R"(\u0009end\u007f"})"},
  };
  // One offset serves the whole table, because the local stamps lie within a second of the
  // received time.
  const std::string zone = ZoneAt(received);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Line(LineFormatName::kTraditional, c.datagram, received), WithZone(c.traditional, zone));
    EXPECT_EQ(Line(LineFormatName::kRfc3339, c.datagram, received), WithZone(c.rfc3339, zone));
    EXPECT_EQ(Line(LineFormatName::kRfc5424, c.datagram, received), WithZone(c.rfc5424, zone));
    EXPECT_EQ(Line(LineFormatName::kJson, c.datagram, received), WithZone(c.json, zone));
  }
}

TEST(LineFormats, the_daemons_own_message_shows_the_time_it_was_made) {
  // The own message is made in the working message, which still holds the
  // stamp of the last message received.
  const DateTime received{2026, 12, 17, 15, 37, 55, 123};
  FixedClock clock(received);
  TIdSysLogMessage message("192.0.2.10");
  const std::string datagram = "<13>Jan  2 03:04:05 h sshd[1]: older";
  // Reading this datagram leaves its stamp of 2 January in the message; SetText below changes the
  // text and not the stamp.
  message.ReadFromStream(datagram, datagram.size(), "192.0.2.1");
  message.Msg().SetText("hvsyslogd[9]: exiting on signal 15");
  // The null sender and datagram mark the message as the daemon's own, and the formats then take
  // the time given here instead of the stamp.
  const MessageRecord record(message, nullptr, nullptr, LocalToUnixSeconds(received) * 1000 + received.msec);
  const std::string now = WithZone("2026-12-17T15:37:55.123000{Z}", ZoneAt(received));
  for (LineFormatName name : {LineFormatName::kRfc5424, LineFormatName::kJson}) {
    std::string line;
    // The rfc5424 line has one time and the json line two, so the old stamp has to be absent as
    // well as the new one present.
    MakeLineFormat(name)->AppendLine(line, record);
    EXPECT_NE(line.find(now), std::string::npos) << line;
    EXPECT_EQ(line.find("01-02T03:04:05"), std::string::npos) << line;
  }
}

TEST(LineFormats, rfc5424_header_fields_keep_their_lengths) {
  const std::string long_tag(60, 'a');
  const std::string line =
      Line(LineFormatName::kRfc5424, "<13>Dec 17 15:37:54 h " + long_tag + "[1]: x", DateTime{2026, 12, 17, 15, 37, 55, 0});
  // The blanks on both sides of the name make the match exact: 48 characters, no more and no
  // fewer, with the PID 1 still following as its own field.
  EXPECT_NE(line.find(" " + std::string(48, 'a') + " 1 - - x"), std::string::npos) << line;
}

// A rule line with its "/path" written as this system's absolute path.
std::string Native(std::string text) {
  // Elsewhere the text is returned as it came. With drive letters, "*.* /var/log/a.log" becomes
  // "*.* C:\var\log\a.log".
  if constexpr (kDriveLetterPaths) {
    for (char& c : text)
      if (c == '/') c = '\\';
    // The drive goes after the first blank that a backslash follows, so actions that are no path,
    // such as STDOUT or @loghost, get none.
    if (const std::size_t at = text.find(" \\"); at != std::string::npos) text.insert(at + 1, "C:");
  }
  return text;
}

// A semicolon with a slash somewhere after it belongs to the path. An unknown name is still cut
// off the action and leaves Format empty, while a known format that the action cannot use stays in
// Format. FormatRefused is set in both cases.
TEST(FormatSuffix, splits_a_known_or_unknown_name_and_leaves_paths_whole) {
  const struct {
    const char* line;
    const char* action;
    ActionKind kind;
    std::optional<LineFormatName> format;
    bool refused;
    const char* finding;  // part of the one finding, or nullptr for none
  } cases[] = {
      {"*.* /var/log/a.log;json", "/var/log/a.log", akFile, LineFormatName::kJson, false, nullptr},
      {"*.* /var/log/a.log;RSYSLOG_FileFormat", "/var/log/a.log", akFile, LineFormatName::kRfc3339, false, nullptr},
      {"*.* /var/log/a;b/c.log", "/var/log/a;b/c.log", akFile, std::nullopt, false, nullptr},
      {"*.* /var/log/%HOSTNAME%.log;rfc5424", "/var/log/%HOSTNAME%.log", akFile, LineFormatName::kRfc5424, false,
       nullptr},
      {"*.* /var/log/a.log;xml", "/var/log/a.log", akFile, std::nullopt, true, "unknown line format \"xml\""},
      {"*.* STDOUT;rfc3339", "STDOUT", akStdOut, LineFormatName::kRfc3339, false, nullptr},
      {"*.* @@loghost:6514;rfc5424", "@@loghost:6514", akForward, LineFormatName::kRfc5424, false, nullptr},
      {"*.* @loghost;json", "@loghost", akForward, LineFormatName::kJson, true, "traditional or rfc5424, not \"json\""},
      {"*.* EVENTLOG;json", "EVENTLOG", akEventLog, LineFormatName::kJson, true, "takes no line format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TSyslogConf rule(Native(c.line));
    // Native adds the drive only after a blank, so the action is given one in front, which substr
    // then removes.
    EXPECT_EQ(rule.ActionText, Native(std::string(" ") + c.action).substr(1));
    EXPECT_EQ(rule.Kind, c.kind);
    EXPECT_EQ(rule.Format, c.format);
    EXPECT_EQ(rule.FormatRefused, c.refused);
    if (c.finding == nullptr) {
      EXPECT_TRUE(rule.Findings.empty());
    } else {
      ASSERT_EQ(rule.Findings.size(), 1u);
      EXPECT_NE(rule.Findings[0].find(c.finding), std::string::npos) << rule.Findings[0];
    }
  }
}

using LineFormatConfigTest = DaemonTest;

TEST_F(LineFormatConfigTest, an_unknown_format_is_reported_with_its_line_and_the_rule_never_acts) {
  Load("*.* " + Path("good.log") + ";json\n*.* " + Path("bad.log") + ";xml\n");
  ASSERT_EQ(daemon->ConfigFindings.size(), 1u);
  // The finding begins with the configuration's path and the line number, 2 for the second rule.
  EXPECT_EQ(daemon->ConfigFindings[0].rfind(Path("syslog.conf") + ":2: unknown line format \"xml\"", 0), 0u)
      << daemon->ConfigFindings[0];
  EXPECT_EQ(daemon->Rules[0]->Output, nullptr);
  // Neither spelling may exist: the refused rule opens no file, and its suffix is not taken as
  // part of a file name.
  EXPECT_FALSE(std::filesystem::exists(Path("bad.log")));
  EXPECT_FALSE(std::filesystem::exists(Path("bad.log;xml")));
}

TEST_F(LineFormatConfigTest, file_format_option_sets_the_default_of_file_rules_wherever_it_stands) {
  // The first rule has no suffix and takes the default; the second names its own format, which has
  // to win over the option.
  WriteFile(Path("syslog.conf"), "*.* " + Path("default.log") + "\n*.* " + Path("own.log") + ";traditional\n");
  // The configuration is named before --file-format here, so the default must reach its rules
  // although the option comes later.
  ApplyCommandLine(*daemon, ReadCommandLine({"-f", Path("syslog.conf"), "--file-format", "json"}));
  Deliver("<13>Dec 17 15:37:54 h app: hello");
  Settle();
  EXPECT_EQ(ReadFile(Path("default.log")).rfind("{\"received\":", 0), 0u) << ReadFile(Path("default.log"));
  EXPECT_EQ(ReadFile(Path("own.log")).find('{'), std::string::npos) << ReadFile(Path("own.log"));
  // On the command line an unknown format throws, whereas in a rule it only becomes a finding.
  EXPECT_THROW(ApplyCommandLine(*daemon, ReadCommandLine({"--file-format", "xml"})), Exception);
}

}  // namespace
}  // namespace hv::test

namespace hv::test {
namespace {

// The json string escapes each byte that needs it wherever it stands in
// the text (the text is passed over sixteen bytes at a time, the last
// sixteen overlapping what came before), and only those; twice in a text,
// each one.
TEST(JsonString, escapes_each_byte_that_needs_it_at_every_position) {
  // Pairs of raw bytes and their expected form. Whole UTF-8 sequences pass unchanged. E2 82 lacks
  // its third byte, so each of the two bytes is replaced on its own.
  const std::pair<std::string, std::string> bytes[] = {
      {"\x01", "\\u0001"},       {"\x1F", "\\u001f"},         {"\"", "\\\""},
      {"\\", "\\\\"},         {"\x7F", "\\u007f"},         {"\xFF", "\\ufffd"},
      {"\xC3\xA9", "\xC3\xA9"}, {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, {"\xE2\x82", "\\ufffd\\ufffd"},
      {" ", " "},                {"~", "~"}};
  // With 45 bytes there are two blocks of sixteen, and the last sixteen start at 45 - 16 = 29.
  // Bytes 29 to 31 are thus covered twice, and an escape there must still be written once.
  constexpr std::size_t kLength = 45;
  for (const auto& [byte, escaped] : bytes) {
    for (std::size_t at = 0; at + byte.size() <= kLength; ++at) {
      const std::string text = std::string(at, 'a') + byte + std::string(kLength - at - byte.size(), 'b');
      std::string out;
      AppendJsonString(out, text);
      EXPECT_EQ(out, "\"" + std::string(at, 'a') + escaped + std::string(kLength - at - byte.size(), 'b') + "\"")
          << at;
      // The second copy needs its own bytes and the "c" between; with one byte the last position
      // that fits is 42, as 42 + 2 + 1 = 45. The check also keeps the substr below within the
      // text.
      if (at + 2 * byte.size() + 1 > kLength) continue;
      // Overwrites the filler after the first copy instead of inserting, so the length stays 45
      // and the blocks fall as before.
      const std::string twice = text.substr(0, at + byte.size()) + "c" + byte + text.substr(at + 2 * byte.size() + 1);
      // AppendJsonString adds to what is there, so the first result has to go.
      out.clear();
      AppendJsonString(out, twice);
      EXPECT_EQ(out, "\"" + std::string(at, 'a') + escaped + "c" + escaped +
                         text.substr(at + 2 * byte.size() + 1) + "\"")
          << at;
    }
  }
}

}  // namespace
}  // namespace hv::test
