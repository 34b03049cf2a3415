// Filter and stop rules in a loaded configuration: a matching stop rule
// keeps the message from the rules below it in the file and from no rule
// above it, whichever way the walk goes; a filter that cannot be read is
// reported with its line and never acts.
#include <gtest/gtest.h>

#include "daemon_fixture.h"
#include "support/log_lines.h"

namespace hv::test {
namespace {

class StopRulesTest : public DaemonTest {
 protected:
  void Receive(const std::string& text) {
    Deliver("<13>Jan  1 09:05:03 other " + text);
    Settle();
  }
  std::vector<std::string> Lines(const std::string& name) { return LoggedLines(ReadFile(Path(name)), kSystemLineEnd); }
};

TEST_F(StopRulesTest, a_stop_rule_keeps_messages_from_the_rules_below_it_only) {
  Load("*.* " + Path("above.log") + "\n" +                        //
       ":msg, contains, \"noise\" stop\n" +                       //
       ":programname, isequal_i, \"chatty\" ~\n" +                //
       ":msg, !contains, \"quiet\" " + Path("below.log") + "\n" +  //
       "*.* " + Path("last.log") + "\n");
  Receive("app: noise 1");
  Receive("Chatty[4]: hello");
  Receive("app: signal");
  Receive("app: quiet");
  EXPECT_EQ(Lines("above.log"), (std::vector<std::string>{"localhost app: noise 1", "localhost Chatty[4]: hello",
                                                          "localhost app: signal", "localhost app: quiet"}));
  EXPECT_EQ(Lines("below.log"), (std::vector<std::string>{"localhost app: signal"}));
  EXPECT_EQ(Lines("last.log"), (std::vector<std::string>{"localhost app: signal", "localhost app: quiet"}));
}

TEST_F(StopRulesTest, a_selector_stop_and_a_stop_on_the_last_line_keep_the_rules_above_acting) {
  Load("*.* " + Path("all.log") + "\n" +  //
       "mail.* stop\n" +                  //
       "*.* " + Path("not_mail.log") + "\n" +
       "*.* ~\n");
  Deliver("<21>Jan  1 09:05:03 other m: mail");  // mail.notice
  Receive("u: user");
  EXPECT_EQ(Lines("all.log"), (std::vector<std::string>{"localhost m: mail", "localhost u: user"}));
  EXPECT_EQ(Lines("not_mail.log"), (std::vector<std::string>{"localhost u: user"}));
}

TEST_F(StopRulesTest, a_filter_that_cannot_be_read_is_reported_with_its_line_and_never_acts) {
  Load("*.* " + Path("all.log") + "\n" +  //
       ":msg, regex, \"^x\" " + Path("regex.log") + "\n" +
       ":msg, regex, \"^x\" stop\n");
  ASSERT_EQ(daemon->ConfigFindings.size(), 2u);
  EXPECT_EQ(daemon->ConfigFindings[0],
            Path("syslog.conf") + ":2: regular expressions are not supported (\"regex\"); the rule never acts");
  EXPECT_EQ(daemon->ConfigFindings[1].substr(0, Path("syslog.conf").size() + 3), Path("syslog.conf") + ":3:");
  Receive("x: xyz");
  EXPECT_EQ(Lines("all.log"), (std::vector<std::string>{"localhost x: xyz"}));
  EXPECT_FALSE(std::filesystem::exists(Path("regex.log")));
}

}  // namespace
}  // namespace hv::test
