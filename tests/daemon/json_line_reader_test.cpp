// Reading back the json line format: every line JsonFormat writes reads back
// into the same message, and hostile bodies are refused with a reason.
#include <gtest/gtest.h>

#include <string>

#include "daemon/formats/format_names.h"
#include "daemon/formats/json_line_reader.h"
#include "daemon/message_record.h"

namespace hv::test {
namespace {

// The json line of a datagram from `peer`, without its "received" field
// (the time it was routed, which reading back does not keep).
std::string JsonLine(const std::string& datagram, const std::string& peer) {
  TIdSysLogMessage message(std::string{});
  message.ReadFromStream(datagram, datagram.size(), peer);
  // The received time is a fixed number; it does not matter to the callers, because that field is
  // cut off below.
  const MessageRecord record(message, &message, &datagram, 1797000000000);
  std::string out;
  MakeLineFormat(LineFormatName::kJson)->AppendLine(out, record);
  // The cut starts after the comma before "time", and the opening brace is put back:
  // {"received":"...","time":"..." becomes {"time":"...". This relies on "received" standing
  // directly before "time".
  const std::size_t time_at = out.find(",\"time\"");
  return "{" + out.substr(time_at + 1);
}

// Goes from datagram to json, to fields, to a new datagram and to json again. The two json lines
// are compared rather than the datagrams, so the rebuilt datagram may spell the same message
// differently.
TEST(JsonLineReader, reads_back_what_the_json_format_wrote) {
  // Between them the datagrams hold escaped structured data, nil fields, tabs and quotes in the
  // text, and zones on both sides of UTC. The last one has priority 0 and an empty text, so zero
  // codes and an empty "msg" have to survive as values and not be taken for missing fields.
  const std::string datagrams[] = {
      "<38>1 2026-12-17T15:37:54.123+01:00 web1 sshd 77 ID47 [a@1 k=\"v \\\"q\\\" \\]\"][b@2] text \xC3\xA9 end",
      "<13>1 2026-12-17T14:37:54Z host-2 - - - - bare",
      "<165>1 2026-12-17T15:37:54+01:00 h app - - - tabs\tand \"quotes\" and \\ back",
      "<0>1 2026-01-01T00:00:00.000001-05:30 edge.example.org cron 1 - - ",
  };
  for (const std::string& datagram : datagrams) {
    const std::string first = JsonLine(datagram, "192.0.2.7");
    std::string error;
    const std::optional<JsonLineFields> fields = ReadJsonLine(first, error);
    ASSERT_TRUE(fields) << first << ": " << error;
    EXPECT_EQ(fields->from, "192.0.2.7");
    // The sender is passed again as the peer because a datagram does not carry it; "from" would
    // differ otherwise.
    EXPECT_EQ(JsonLine(Rfc5424LineOf(*fields), fields->from), first) << datagram;
  }
}

TEST(JsonLineReader, takes_keys_in_any_order_unknown_scalars_and_unicode_escapes) {
  std::string error;
  // An unknown key is skipped only if its value is a scalar; even an empty array makes the whole
  // line fail.
  const auto fields = ReadJsonLine(
      " { \"msg\" : \"a\\u00e9\\ud83d\\ude00\\ud800x\\n\" , \"severity_code\":7,\"extra\":[],"
      "\"host\":\"h\",\"facility_code\":23}\n",
      error);
  EXPECT_FALSE(fields) << "an array is no scalar";
  const auto taken = ReadJsonLine(
      " { \"msg\" : \"a\\u00e9\\ud83d\\ude00\\ud800x\\n\" , \"severity_code\":7,\"n\":-1.5e3,\"t\":true,"
      "\"z\":null,\"host\":\"h\",\"facility_code\":23,\"pid\":null,\"sd\":{}}\r\n",
      error);
  ASSERT_TRUE(taken) << error;
  EXPECT_EQ(taken->msg, "a\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDx\n");
  EXPECT_EQ(taken->facility_code, 23);
  EXPECT_EQ(taken->severity_code, 7);
  EXPECT_FALSE(taken->pid);
  // The priority is 23 * 8 + 7 = 191. The time and app that were not given, the null pid and the
  // empty "sd" are all written as "-".
  EXPECT_EQ(Rfc5424LineOf(*taken), "<191>1 - h - - - - a\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDx\n");
}

// Fields filled by hand have not passed the reader's checks, so the writer itself must keep the
// header splittable at blanks: the blank in the host and the control byte in the msgid become "_",
// and the app name is cut from 60 to 48 characters. Codes left unset give priority 0.
TEST(JsonLineReader, makes_header_words_rfc5424_allows) {
  JsonLineFields fields;
  fields.host = "a host";
  fields.app = std::string(60, 'x');
  fields.msgid = "id\x01";
  fields.msg = "m";
  EXPECT_EQ(Rfc5424LineOf(fields), "<0>1 - a_host " + std::string(48, 'x') + " - id_ - m");
}

TEST(JsonLineReader, refuses_hostile_bodies_with_a_reason) {
  // The four required fields without braces, so that a case can add to them or leave the object
  // open.
  const std::string base = "\"host\":\"h\",\"facility_code\":1,\"severity_code\":5,\"msg\":\"m\"";
  // Most bodies are valid but for one defect, which ties the refusal to it. Facility 24 and
  // severity 8 lie just above the highest codes, 23 and 7. A code must be written as a plain
  // integer, so 1.0 and 01 fail although their value is 1. The filler of the "too long" case alone
  // has kMaxJsonLineBytes bytes, so the fields around it take the body over the limit. The deep
  // nesting must end in a refusal, not in an exhausted stack.
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"empty", ""},
      {"no object", "[]"},
      {"not ended", "{" + base},
      {"text after", "{" + base + "} {}"},
      {"two objects", "{" + base + "}{" + base + "}"},
      {"no host", "{\"facility_code\":1,\"severity_code\":5,\"msg\":\"m\"}"},
      {"empty host", "{\"host\":\"\",\"facility_code\":1,\"severity_code\":5,\"msg\":\"m\"}"},
      {"no msg", "{\"host\":\"h\",\"facility_code\":1,\"severity_code\":5}"},
      {"no severity", "{\"host\":\"h\",\"facility_code\":1,\"msg\":\"m\"}"},
      {"facility 24", "{\"host\":\"h\",\"facility_code\":24,\"severity_code\":5,\"msg\":\"m\"}"},
      {"severity -1", "{\"host\":\"h\",\"facility_code\":1,\"severity_code\":-1,\"msg\":\"m\"}"},
      {"severity 8", "{\"host\":\"h\",\"facility_code\":1,\"severity_code\":8,\"msg\":\"m\"}"},
      {"code as text", "{\"host\":\"h\",\"facility_code\":\"1\",\"severity_code\":5,\"msg\":\"m\"}"},
      {"code with fraction", "{\"host\":\"h\",\"facility_code\":1.0,\"severity_code\":5,\"msg\":\"m\"}"},
      {"huge code", "{\"host\":\"h\",\"facility_code\":99999999999999999999999,\"severity_code\":5,\"msg\":\"m\"}"},
      {"leading zero", "{\"host\":\"h\",\"facility_code\":01,\"severity_code\":5,\"msg\":\"m\"}"},
      {"host repeated", "{" + base + ",\"host\":\"other\"}"},
      {"host a number", "{\"host\":1,\"facility_code\":1,\"severity_code\":5,\"msg\":\"m\"}"},
      {"raw control byte", "{\"host\":\"h\",\"facility_code\":1,\"severity_code\":5,\"msg\":\"a\nb\"}"},
      {"bad escape", "{\"host\":\"h\",\"facility_code\":1,\"severity_code\":5,\"msg\":\"\\x41\"}"},
      {"short unicode escape", "{\"host\":\"h\",\"facility_code\":1,\"severity_code\":5,\"msg\":\"\\u12\"}"},
      {"escape at the end", "{\"host\":\"h\",\"facility_code\":1,\"severity_code\":5,\"msg\":\"\\"},
      {"string not ended", "{\"host\":\"h\",\"facility_code\":1,\"severity_code\":5,\"msg\":\"abc"},
      {"time with a blank", "{" + base + ",\"time\":\"2026-12-17 15:37:54Z\"}"},
      {"negative pid", "{" + base + ",\"pid\":-3}"},
      {"pid too large", "{" + base + ",\"pid\":1234567890}"},
      {"sd not an object", "{" + base + ",\"sd\":\"[a]\"}"},
      {"sd value not a string", "{" + base + ",\"sd\":{\"a\":{\"k\":1}}}"},
      {"sd id with a blank", "{" + base + ",\"sd\":{\"a b\":{}}}"},
      {"sd name too long", "{" + base + ",\"sd\":{\"a\":{\"" + std::string(33, 'k') + "\":\"v\"}}}"},
      {"sd nested deeper", "{" + base + ",\"sd\":{\"a\":{\"k\":{\"x\":\"v\"}}}}"},
      {"unknown object", "{" + base + ",\"x\":{}}"},
      {"bad literal", "{" + base + ",\"x\":nul}"},
      {"missing colon", "{\"host\" \"h\"}"},
      {"trailing comma", "{" + base + ",}"},
      {"too long", "{" + base + ",\"x\":\"" + std::string(kMaxJsonLineBytes, 'a') + "\"}"},
      {"deep nesting", std::string(100000, '[')},
  };
  for (const auto& c : cases) {
    // A new string for each body, so a reason left by an earlier case cannot satisfy the check.
    std::string error;
    EXPECT_FALSE(ReadJsonLine(c.body, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

}  // namespace
}  // namespace hv::test
