// The selector forms against a facility-by-severity table, and the findings
// of lines that can never match or act.
#include <gtest/gtest.h>

#include "daemon/hvsyslog_rules.h"
#include "daemon/selector.h"

namespace hv::test {
namespace {

// One row per facility code that a case names, one column per severity:
// "x" where the selector takes facility.severity.
std::string Table(const std::string& selector, std::initializer_list<int> facilities,
                  PlainSeverity plain = PlainSeverity::kExact) {
  const CompiledSelector compiled = CompileSelector(selector, plain);
  std::string table;
  for (int facility : facilities) {
    if (!table.empty()) table += ' ';
    // The compiled selector is indexed by facility * 8 + severity, so the eight severities of a
    // facility lie side by side: mail.err (2, 3) is entry 19. A wrong factor here would read the
    // columns of another facility.
    for (int severity = 0; severity < 8; ++severity) table += compiled.selects[facility * 8 + severity] ? 'x' : '.';
  }
  return table;
}

TEST(Selector, each_form_takes_the_facilities_and_severities_it_names) {
  // Facility codes: kern 0, mail 2, auth 4, news 7, cron 9 and 15, alert 14.
  struct Case {
    const char* selector;
    // An initializer_list does not own its elements. They live as long as the cases array because
    // its braces initialize this member directly; a Case copied out of the test would be left
    // pointing at dead storage.
    std::initializer_list<int> facilities;
    const char* table;  // severities emerg..debug of each facility
  };
  // Parts between semicolons apply from left to right. "mail.!err" standing alone takes the
  // severities less urgent than err, 4 to 7. After "mail.info" it only takes away: info is 6,
  // outside the removed 0 to 3, so just that column stays.
  const Case cases[] = {
      {"kern.err", {0, 2}, "...x.... ........"},
      {"kern.=err", {0, 2}, "...x.... ........"},
      {"*.alert", {0, 2}, ".x...... .x......"},
      {"*.alart", {0, 2}, ".x...... .x......"},
      {"alert.*", {13, 14, 15}, "........ xxxxxxxx ........"},
      {"mail,news.*", {2, 7, 0}, "xxxxxxxx xxxxxxxx ........"},
      {"mail, news .info", {2, 7}, "......x. ......x."},
      {"*.*;auth.none", {0, 4, 2}, "xxxxxxxx ........ xxxxxxxx"},
      {"*.none", {0, 2}, "........ ........"},
      {"mail.!err", {2, 0}, "....xxxx ........"},
      {"mail.*;mail.!err", {2}, "....xxxx"},
      {"mail.!=err", {2}, "xxx.xxxx"},
      {"mail.*;mail.!=info", {2}, "xxxxxx.x"},
      {"mail.info;mail.!err", {2}, "......x."},
      {"cron.crit", {9, 15, 8}, "..x..... ..x..... ........"},
      {"kern.err;mail.warn;kern.debug", {0, 2}, "...x...x ....x..."},
      {"Kern.err", {0}, "........"},
      {"*", {0}, "........"},
  };
  for (const Case& c : cases) EXPECT_EQ(Table(c.selector, c.facilities), c.table) << c.selector;
}

// --severity-and-above: a plain severity takes the more urgent ones too, as
// sysklogd and rsyslog read it; "=", "!" and "!=" read as they always did.
TEST(Selector, a_plain_severity_takes_the_more_urgent_ones_only_when_asked) {
  struct Case {
    const char* selector;
    std::initializer_list<int> facilities;
    const char* exact;           // this daemon's default
    const char* and_more_urgent;
  };
  // The option widens plain severities before later parts take away from them. In
  // "mail.info;mail.!err" the first part takes only 6 by default, but 0 to 6 with the option;
  // "!err" then removes 0 to 3, which leaves 4 to 6.
  const Case cases[] = {
      {"*.err", {0, 2}, "...x.... ...x....", "xxxx.... xxxx...."},
      {"mail.warning", {2, 0}, "....x... ........", "xxxxx... ........"},
      {"kern.emerg", {0}, "x.......", "x......."},
      {"kern.debug", {0}, ".......x", "xxxxxxxx"},
      {"kern.=err", {0}, "...x....", "...x...."},
      {"mail.!err", {2}, "....xxxx", "....xxxx"},
      {"mail.!=err", {2}, "xxx.xxxx", "xxx.xxxx"},
      {"mail.info;mail.!err", {2}, "......x.", "....xxx."},
      {"*.notice;auth.none", {0, 4}, ".....x.. ........", "xxxxxx.. ........"},
      {"*.*", {0}, "xxxxxxxx", "xxxxxxxx"},
  };
  for (const Case& c : cases) {
    // This call leaves out the last argument on purpose, so the row also holds the default of
    // Table to the exact reading.
    EXPECT_EQ(Table(c.selector, c.facilities), c.exact) << c.selector;
    EXPECT_EQ(Table(c.selector, c.facilities, PlainSeverity::kAndMoreUrgent), c.and_more_urgent) << c.selector;
  }
}

TEST(Selector, codes_above_23_count_as_local7) {
  // The named facilities end at local7, code 23. Entry 31 * 8 + 3 = 251 is facility 31 with
  // severity err, a code without a name of its own; local6, code 22, must not pick it up.
  EXPECT_TRUE(CompileSelector("local7.*").selects[31 * 8 + 3]);
  EXPECT_FALSE(CompileSelector("local6.*").selects[31 * 8 + 3]);
}

TEST(RuleFindings, name_what_can_never_match_or_act) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test body, so none of the cases below runs on Windows.
  GTEST_SKIP() << "the cases name log files by POSIX paths, which Windows takes as user names";
#endif
  struct Case {
    const char* line;
    const char* finding;  // part of the one finding expected; "" for none
  };
  const Case cases[] = {
      {"*.*\t\t/var/log/all.log", ""},
      {"*.*   /var/log/all.log", ""},
      {"mail,news.* STDOUT", ""},
      {"*.* \"/var/log/with  two blanks.log\"", ""},
      {"kernel.* STDOUT", "unknown facility \"kernel\""},
      {"*.errors STDOUT", "unknown severity \"errors\""},
      {"*.* var/log/all.log", "\"var/log/all.log\" is not an absolute path, so it is taken as a user name"},
      {"*.* ./all.log", "is not an absolute path"},
      {"*.emerg CORP\\operator", ""},  // a Windows account: the user "operator"
      {"*.* logs\\x\\all.log", "is not an absolute path"},
      {"*.* stdout", "\"stdout\" is taken as a user name; the action word is STDOUT"},
      {"*.*", "no action after the selector"},
      {" STDOUT", "the line begins with a blank"},
      {"mail STDOUT", "selector \"mail\" has no \".\" and severity"},
      {"*.none STDOUT", "matches no message"},
      {"*.* @", "\"@\" names no host to forward to"},
      {"*.* @:514", "names no host"},
      {"*.* @@loghost:514", ""},
      {"*.* @@[::1]:6514", ""},
      {"*.* @@tls://loghost", ""},
      {"*.* @@tls://:6514", "\"@@tls://:6514\" names no host to forward to"},
      {"*.* @@:514", "\"@@:514\" names no host to forward to"},
      {"*.emerg :omusrmsg:*", "rsyslog's \":omusrmsg:\" action is not read; the rule sends to the user named "
                              "\":omusrmsg:*\""},
      {":msg, contains, \"x\" :omusrmsg:root", "the user named \":omusrmsg:root\""},
      {"*.* @@(o)loghost:514", "forwarding options \"(o)\" are not read; they are taken as part of the host name"},
      {"*.* @(o,z9)loghost", "forwarding options \"(o,z9)\" are not read"},
  };
  for (const Case& c : cases) {
    // The constructor alone parses the line and collects the findings, so no configuration file or
    // running daemon is needed.
    TSyslogConf rule(c.line);
    // The empty text needs a branch of its own: find("") succeeds in every string, so the search
    // below would accept any finding at all.
    if (*c.finding == '\0') {
      EXPECT_TRUE(rule.Findings.empty()) << c.line << ": " << testing::PrintToString(rule.Findings);
    } else {
      // ASSERT rather than EXPECT, because the next line reads Findings[0] and must not run on an
      // empty list. A wrong count therefore ends the test, and the rows after it are not tried.
      ASSERT_EQ(rule.Findings.size(), 1u) << c.line << ": " << testing::PrintToString(rule.Findings);
      EXPECT_NE(rule.Findings[0].find(c.finding), std::string::npos) << c.line << ": " << rule.Findings[0];
    }
  }
}

TEST(RuleFindings, runs_of_blanks_and_tabs_separate_selector_and_action_once) {
  TSyslogConf rule("*.err \t \t/var/log/err.log");
  EXPECT_EQ(rule.ActionText, "/var/log/err.log");
  // Inside quotes the two blanks belong to the path and both stay, while the quotes themselves are
  // dropped from ActionText.
  TSyslogConf quoted("*.err  \"/var/log/a  b.log\"");
  EXPECT_EQ(quoted.ActionText, "/var/log/a  b.log");
}

}  // namespace
}  // namespace hv::test
