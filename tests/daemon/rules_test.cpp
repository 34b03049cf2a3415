// Rules built from configuration lines, selector matching and forwarding
// targets.
#include <gtest/gtest.h>

#include <set>

#include "daemon/hvsyslog_rules.h"

namespace hv {
namespace {

// One configuration line and the fields the rule must hold after parsing. The texts are compared
// after separators, quotes and trailing control characters are gone, so they can differ from what
// the line shows.
struct BuildCase {
  const char* line;
  const char* facility;
  const char* severity;
  const char* action;
  ActionKind kind;
};

// A log-file path of this platform, and one of the other platform that names
// no file here.
#ifdef _WIN32
#define HV_LOG_DIR "C:\\log\\"
#define HV_FOREIGN_PATH "/var/log/x.log"
#else
// Both variants must stay string literals ending in a separator, because the rows below join them
// to file names by literal concatenation.
#define HV_LOG_DIR "/var/log/"
// Has to be a path the running platform does not recognise: its row expects the rule to treat it
// as a messenger target, not as a file.
#define HV_FOREIGN_PATH "C:\\log\\x.log"
#endif

// akNetSend is the fallback kind: an action that is no local path, no '@' target and none of the
// four exact words ends there, even an empty one.
TEST(SyslogConf, builds_selector_and_action_from_a_line) {
  const BuildCase cases[] = {
      {"kern.err\t" HV_LOG_DIR "kern.log", "kern", "err", HV_LOG_DIR "kern.log", akFile},
      {"kern.err " HV_LOG_DIR "kern.log", "kern", "err", HV_LOG_DIR "kern.log", akFile},
      {"*.*  " HV_LOG_DIR "x.log", "*", "*", HV_LOG_DIR "x.log", akFile},  // a run of blanks is one separator
      {"*.*\t\t" HV_LOG_DIR "x.log", "*", "*", HV_LOG_DIR "x.log", akFile},
      {"*.* \t" HV_LOG_DIR "x.log", "*", "*", HV_LOG_DIR "x.log", akFile},
      {" kern.err " HV_LOG_DIR "x.log", "", "", "kern.err", akNetSend},  // leading blank: empty selector
      {"kern.err", "kern", "err", "", akNetSend},
      {"*.* " HV_LOG_DIR "a b.log", "*", "*", HV_LOG_DIR "a", akFile},  // unquoted blank cuts the path
      {"*.* \"" HV_LOG_DIR "a b.log\"", "*", "*", HV_LOG_DIR "a b.log", akFile},
      {"mail.info.extra.dots STDOUT", "mail", "info", "STDOUT", akStdOut},
      {"*.* STDERR", "*", "*", "STDERR", akStdErr},
      {"*.* CONSOLE", "*", "*", "CONSOLE", akConsole},
      {"*.* EVENTLOG", "*", "*", "EVENTLOG", akEventLog},
      {"*.* stdout", "*", "*", "stdout", akNetSend},  // words are case-sensitive
      {"*.* @loghost:1514", "*", "*", "@loghost:1514", akForward},
      {"*.* relative/messages.log", "*", "*", "relative/messages.log", akNetSend},
      {"*.* " HV_FOREIGN_PATH, "*", "*", HV_FOREIGN_PATH, akNetSend},
      {"*.* operator extra words", "*", "*", "operator", akNetSend},
      {"*.* " HV_LOG_DIR "x.log\r", "*", "*", HV_LOG_DIR "x.log", akFile},  // trimmed of control characters
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.line);
    TSyslogConf rule(c.line);
    EXPECT_EQ(rule.FacilityText, c.facility);
    EXPECT_EQ(rule.SeverityText, c.severity);
    EXPECT_EQ(rule.ActionText, c.action);
    EXPECT_EQ(rule.Kind, c.kind);
    // Building a rule opens nothing, so even file rules start without a stream.
    EXPECT_EQ(rule.Stream, nullptr);
  }
}

// Collects by trial every PRI a selector accepts. The fixed STDOUT action leaves the selector as
// the only thing that varies.
std::set<int> MatchedPris(const std::string& selector) {
  TSyslogConf rule(selector + " STDOUT");
  std::set<int> matched;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would never
  // end.
  for (int pri = 0; pri < 256; ++pri)
    if (rule.MatchesSelector(static_cast<std::uint8_t>(pri))) matched.insert(pri);
  return matched;
}

// Both ends are included; a start above the end gives an empty set.
std::set<int> Range(int from, int to) {
  std::set<int> s;
  for (int i = from; i <= to; ++i) s.insert(i);
  return s;
}

// A PRI is facility code times 8 plus severity: auth.info is 4 * 8 + 6 = 38, and user.panic is 1 *
// 8 + 0 = 8.
TEST(SyslogConf, selectors_match_exactly_the_pris_of_their_keywords) {
  EXPECT_EQ(MatchedPris("kern.err"), std::set<int>{3});
  EXPECT_EQ(MatchedPris("auth.info"), std::set<int>{38});
  EXPECT_EQ(MatchedPris("security.info"), std::set<int>{38});
  EXPECT_EQ(MatchedPris("user.error"), std::set<int>{11});
  EXPECT_EQ(MatchedPris("user.err"), std::set<int>{11});
  EXPECT_EQ(MatchedPris("user.panic"), std::set<int>{8});

  // The keyword cron stands for two facility codes, so its set has two separate blocks: 9 * 8 = 72
  // to 79 and 15 * 8 = 120 to 127.
  std::set<int> cron = Range(72, 79);            // code 9
  for (int p : Range(120, 127)) cron.insert(p);  // code 15
  EXPECT_EQ(MatchedPris("cron.*"), cron);
  EXPECT_EQ(MatchedPris("uucp.*"), Range(64, 71));
  // Codes 24 to 31 fit in a byte but have no keyword of their own; they count as local7, so the
  // range runs from 23 * 8 = 184 to the end.
  EXPECT_EQ(MatchedPris("local7.*"), Range(184, 255));  // codes 23 and above
  EXPECT_EQ(MatchedPris("*.*"), Range(0, 255));
}

// Both halves must be known lower-case keywords or '*'. A '*' on one side does not make up for an
// unknown word on the other.
TEST(SyslogConf, malformed_selectors_match_nothing) {
  for (const char* selector : {"*", "Kern.err", "kern.Err", ".err", "kern.", "nosuch.*", "*.nosuch"}) {
    SCOPED_TRACE(selector);
    EXPECT_TRUE(MatchedPris(selector).empty());
  }
  // The leading blank ends an empty selector, which moves kern.err into the action's place and
  // leaves STDOUT as ignored extra text.
  EXPECT_TRUE(TSyslogConf(" kern.err STDOUT").ActionText == "kern.err");
}

// Unlike classic syslog, a severity does not include the more urgent ones: "*.alart" takes just
// the PRIs whose remainder by 8 is 1.
TEST(SyslogConf, a_severity_selects_that_severity_only) {
  std::set<int> alert;
  for (int p = 0; p < 256; ++p)
    if (p % 8 == 1) alert.insert(p);
  EXPECT_EQ(MatchedPris("*.alart"), alert);
  // One PRI for each of the 256 / 8 = 32 facility codes.
  EXPECT_EQ(MatchedPris("*.debug").size(), 32u);
}

// Table positions are not facility codes: 8 and 9 are swapped, and codes or severities past the
// end of a table map to its last entry, as 31 to 23 and 9 to 7.
TEST(SyslogConf, keyword_tables_put_cron_and_uucp_at_their_positions) {
  EXPECT_EQ(FacilityIndex(8), 9);
  EXPECT_EQ(FacilityIndex(9), 8);
  EXPECT_EQ(FacilityIndex(15), 15);
  EXPECT_EQ(FacilityIndex(22), 22);
  EXPECT_EQ(FacilityIndex(31), 23);
  EXPECT_EQ(SeverityIndex(6), 6);
  EXPECT_EQ(SeverityIndex(7), 7);
  EXPECT_EQ(SeverityIndex(9), 7);
  EXPECT_STREQ(FacilityNames[9], "uucp");
  EXPECT_STREQ(FacilityNames[15], "cron");
}

// A port that is missing, empty or not a number falls back to 514, and a second '@' ends the host
// name.
TEST(SyslogConf, forward_targets_default_to_port_514) {
  struct Case {
    const char* action;
    bool found;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"@", false, "", 0},
      {"@loghost", true, "loghost", 514},
      {"@loghost:1514", true, "loghost", 1514},
      {"@loghost:abc", true, "loghost", 514},
      {"@loghost:", true, "loghost", 514},
      {"@loghost:99999", true, "loghost", 99999},  // taken whatever its range
      {"@a@b", true, "a", 514},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    TSyslogConf rule(std::string("*.* ") + c.action);
    // A lone "@" is still a forward rule; it is the target parsing that reports there is no host.
    ASSERT_EQ(rule.Kind, akForward);
    // The marker value shows that a failed parse leaves the caller's host untouched.
    std::string host = "unset";
    int port = 0;
    EXPECT_EQ(rule.ParseForwardTarget(host, port), c.found);
    if (c.found) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    } else {
      EXPECT_EQ(host, "unset");
    }
  }
}

}  // namespace
}  // namespace hv
