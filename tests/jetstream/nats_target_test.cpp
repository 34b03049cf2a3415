// nats:// actions as rules read them: servers, TLS, the subject and its
// properties made into valid subject tokens, and the forms refused.
#include <gtest/gtest.h>

#include "daemon/hvsyslog_rules.h"
#include "daemon/jetstream/nats_target.h"
#include "syslog/IdSysLogMessage.h"

namespace hv::test {
namespace {

// The output starts empty, so the result is exactly what one value adds to a subject.
std::string Token(std::string_view value) {
  std::string out;
  AppendSubjectToken(out, value);
  return out;
}

// Each refused byte becomes one underscore, so three control bytes give three, and different
// values can end up as the same token, as * and > do. An empty value needs the dash, because a
// subject may not hold an empty token between dots. The values are std::string since a C string
// would end at the embedded NUL.
TEST(SubjectToken, makes_every_hostile_value_one_token) {
  const struct {
    std::string value;
    std::string expected;
  } rows[] = {
      {"web01", "web01"},
      {"web01.example.org", "web01_example_org"},  // a dot would split the token
      {"*", "_"},
      {">", "_"},
      {"a b\tc", "a_b_c"},
      {std::string("x\0y", 3), "x_y"},
      {"\r\n\x7f", "___"},
      {"", "-"},
      {"日本", "日本"},  // UTF-8 is valid in a subject
  };
  for (const auto& row : rows) EXPECT_EQ(Token(row.value), row.expected) << row.value;
}

TEST(NatsAction, reads_servers_ports_and_tls) {
  NatsTarget plain = ParseNatsAction("nats://127.0.0.1:4223,nats2/logs.all");
  ASSERT_EQ(plain.error, "");
  EXPECT_EQ(plain.servers, (std::vector<std::string>{"nats://127.0.0.1:4223", "nats://nats2:4222"}));
  EXPECT_FALSE(plain.tls);
  // The key is the server list as written: nats2 has no port here, though its entry in servers
  // gets the default 4222.
  EXPECT_EQ(plain.connection_key, "nats://127.0.0.1:4223,nats2");

  NatsTarget tls = ParseNatsAction("nats+tls://[::1]:4443/logs");
  ASSERT_EQ(tls.error, "");
  EXPECT_EQ(tls.servers, (std::vector<std::string>{"tls://[::1]:4443"}));
  EXPECT_TRUE(tls.tls);
}

TEST(NatsAction, refuses_targets_that_name_no_server_or_subject) {
  // Ports 0 and 99999 lie outside 1 to 65535; doubled, leading or trailing dots make empty tokens;
  // * and > are wildcards, which a message cannot be published to.
  for (const char* action : {"nats:///logs", "nats://a,,b/logs", "nats://a:0/logs", "nats://a:99999/logs",
                             "nats://a", "nats://a/", "nats://a/logs..x", "nats://a/.logs", "nats://a/logs.",
                             "nats://a/logs.*", "nats://a/logs.>", "nats://a/lo gs", "nats://a/logs.%NOSUCH%"})
    EXPECT_NE(ParseNatsAction(action).error, "") << action;
}

TEST(NatsAction, renders_properties_as_tokens_of_the_subject) {
  NatsTarget target = ParseNatsAction("nats://n1/logs.%HOSTNAME%.%PROGRAMNAME%");
  ASSERT_EQ(target.error, "");
  const std::string datagram = "<13>Jan  1 09:05:03 web01.example.org my.app[7]: hello";
  TIdSysLogMessage message("192.0.2.10");
  message.ReadFromStream(datagram, datagram.size(), "192.0.2.7");
  const MessageRecord record(message, &message, &datagram, 0);
  std::string subject;
  // The token function changes property values only: the dots of the template stay separators
  // while those inside web01.example.org become underscores, so the subject has three tokens.
  target.subject.Render(record, subject, &AppendSubjectToken);
  EXPECT_EQ(subject, "logs.web01_example_org.my_app");
}

TEST(NatsRule, is_its_own_kind_with_json_or_rfc5424_only) {
  TSyslogConf json("*.* nats://n1:4222/logs");
  EXPECT_EQ(json.Kind, akJetStream);
  EXPECT_TRUE(json.Findings.empty()) << ::testing::PrintToString(json.Findings);
  EXPECT_FALSE(json.Format);  // json is the kind's default

  TSyslogConf rfc5424("*.* nats://n1:4222/logs;rfc5424");
  EXPECT_EQ(rfc5424.Kind, akJetStream);
  EXPECT_EQ(rfc5424.Format, LineFormatName::kRfc5424);
  EXPECT_FALSE(rfc5424.FormatRefused);

  TSyslogConf traditional("*.* nats://n1:4222/logs;traditional");
  EXPECT_TRUE(traditional.FormatRefused);

  // A bad target does not throw from the constructor; the rule keeps the reason in Findings.
  TSyslogConf bad("*.* nats://n1:4222/");
  ASSERT_EQ(bad.Findings.size(), 1u);
  EXPECT_NE(bad.Findings[0].find("names no subject"), std::string::npos) << bad.Findings[0];
}

}  // namespace
}  // namespace hv::test
