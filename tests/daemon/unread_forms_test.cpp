// rsyslog's directives and RainerScript in a syslog.conf: each form is named
// once on its first line and all its lines are skipped, by the reader and by
// the daemon that loads the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "daemon/unread_forms.h"
#include "daemon_fixture.h"

namespace hv::test {
namespace {

// "S" for a skipped line, "-" for a line left to the rule reader; the
// findings as "LINE: text".
struct Reading {
  std::string marks;
  std::vector<std::string> findings;
};

Reading Read(const std::vector<std::string>& lines) {
  Reading reading;
  const std::vector<UnreadLine> unread = FindUnreadForms(lines);
  for (std::size_t i = 0; i < unread.size(); ++i) {
    reading.marks += unread[i].skipped ? 'S' : '-';
    if (!unread[i].finding.empty()) reading.findings.push_back(std::to_string(i + 1) + ": " + unread[i].finding);
  }
  return reading;
}

TEST(UnreadForms, names_each_directive_and_statement_once_and_skips_its_lines) {
  struct Case {
    std::vector<std::string> lines;
    const char* marks;
    std::vector<std::string> findings;
  };
  const Case cases[] = {
      {{"$ModLoad imudp", "*.* /var/log/all.log", "  $UDPServerRun 514"},
       "S-S",
       {"1: rsyslog's directive \"$ModLoad\" is not read; the line is skipped",
        "3: rsyslog's directive \"$UDPServerRun\" is not read; the line is skipped"}},
      {{"module(load=\"imudp\")", "input(type=\"imudp\"", "      port=\"514\")", "*.err /var/log/err.log"},
       "SSS-",
       {"1: rsyslog's RainerScript \"module(...)\" is not read; the line is skipped",
        "2: rsyslog's RainerScript \"input(...)\" is not read; lines 2 to 3 are skipped"}},
      // Braces inside quotes and comments do not count.
      {{"template(name=\"f\" type=\"string\" string=\"{%msg%\")", "# }", "*.* STDOUT"},
       "S--",
       {"1: rsyslog's RainerScript \"template(...)\" is not read; the line is skipped"}},
      {{"if $programname == 'sshd' then {", "  /var/log/sshd.log", "  stop", "} else {", "  # {", "  *.* x",
        "}", "mail.* STDOUT"},
       "SSSSSSS-",
       {"1: rsyslog's RainerScript \"if ... then\" is not read; lines 1 to 7 are skipped"}},
      // The action of "then" on the next line, and rsyslog's "&" after it.
      {{"if $msg contains 'x' then", "    /var/log/x.log", "& stop", "*.* STDOUT"},
       "SSS-",
       {"1: rsyslog's RainerScript \"if ... then\" is not read; lines 1 to 3 are skipped"}},
      {{"ruleset(name=\"remote\") {", "*.* /var/log/remote.log", "}"},
       "SSS",
       {"1: rsyslog's RainerScript \"ruleset(...)\" is not read; lines 1 to 3 are skipped"}},
      {{"*.* action(type=\"omfwd\" target=\"10.0.0.1\"", "  port=\"514\")"},
       "SS",
       {"1: rsyslog's RainerScript \"action(...)\" is not read; lines 1 to 2 are skipped"}},
      // Legacy lines that merely look alike are rules.
      {{"*.* /var/log/if.log", "mail.* action", "user.* setup", "*.* @host"}, "----", {}},
      // A block never closed runs to the end of the file.
      {{"{", "*.* STDOUT"}, "SS", {"1: rsyslog's RainerScript \"{ ... }\" is not read; lines 1 to 2 are skipped"}},
  };
  for (const Case& c : cases) {
    const Reading reading = Read(c.lines);
    EXPECT_EQ(reading.marks, c.marks) << testing::PrintToString(c.lines);
    EXPECT_EQ(reading.findings, c.findings) << testing::PrintToString(c.lines);
  }
}

class UnreadFormsLoaded : public DaemonTest {};

// Paths inside the skipped lines are never opened, and the findings come in
// file order among the other rules' findings.
TEST_F(UnreadFormsLoaded, the_daemon_reports_them_by_file_and_line_and_makes_no_rule_of_them) {
#ifdef _WIN32
  GTEST_SKIP() << "the configuration names log files by POSIX paths";
#endif
  Load("$WorkDirectory " + Path("spool") + "\n" +  //
       "*.* " + Path("all.log") + "\n" +           //
       "ruleset(name=\"r\") {\n" +                 //
       "*.* " + Path("inner.log") + "\n" +         //
       "}\n" +                                     //
       "*.* @@(o)loghost\n");
  EXPECT_EQ(daemon->ConfigFindings,
            (std::vector<std::string>{
                Path("syslog.conf") + ":1: rsyslog's directive \"$WorkDirectory\" is not read; the line is skipped",
                Path("syslog.conf") + ":3: rsyslog's RainerScript \"ruleset(...)\" is not read; lines 3 to 5 are skipped",
                Path("syslog.conf") +
                    ":6: rsyslog's forwarding options \"(o)\" are not read; they are taken as part of the host name"}));
  EXPECT_EQ(daemon->Rules.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(Path("spool")));
  EXPECT_FALSE(std::filesystem::exists(Path("inner.log")));
}

}  // namespace
}  // namespace hv::test
