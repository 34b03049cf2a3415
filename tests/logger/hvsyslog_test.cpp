// The logger's option-value parsers: host and port, and facility.severity.
#include "logger/hvsyslog.h"

#include <gtest/gtest.h>

namespace {

using hv::logger::ParseHostPort;
using hv::logger::ParsePriority;

// The port goes in as the default and is replaced only by a number from 1 to 2147483647; the host
// is replaced in each case, even by an empty one.
TEST(ParseHostPort, takes_the_host_always_and_the_port_only_when_it_reads_above_zero) {
  struct Case {
    const char* value;
    const char* host;
    std::int32_t port;  // starting from 1234
  };
  // A number may have a leading blank, a plus sign or a hex prefix ($, x or 0x), so $50 is 5 * 16
  // = 80, but a trailing blank spoils it. 2147483648 and $80000000 are both 2^31, one more than a
  // signed 32-bit port can hold, so 1234 stays.
  const Case cases[] = {
      {"10.0.0.5", "10.0.0.5", 1234},
      {"10.0.0.5:80", "10.0.0.5", 80},
      {"10.0.0.5:0", "10.0.0.5", 1234},
      {"10.0.0.5:-1", "10.0.0.5", 1234},
      {"10.0.0.5:abc", "10.0.0.5", 1234},
      {"10.0.0.5:", "10.0.0.5", 1234},
      {"10.0.0.5:80 ", "10.0.0.5", 1234},
      {"10.0.0.5: 80", "10.0.0.5", 80},
      {"10.0.0.5:+80", "10.0.0.5", 80},
      {"h:$50", "h", 80},
      {"h:x50", "h", 80},
      {"h:X50", "h", 80},
      {"h:0x50", "h", 80},
      {"h:0X50", "h", 80},
      {"h:$", "h", 1234},
      {"h:0x", "h", 1234},
      {"h:-0x50", "h", 1234},
      {"h:00080", "h", 80},
      {"h:2147483647", "h", 2147483647},
      {"h:2147483648", "h", 1234},
      {"h:$80000000", "h", 1234},
      // The sender gets a port above 65535 as it stands.
      {"h:70000", "h", 70000},
      // A second colon and what follows it are ignored.
      {"h:81:82", "h", 81},
      {":81", "", 81},
      {"", "", 1234},
      // A quoted host may hold the delimiter.
      {"\"a:b\":82", "a:b", 82},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // No row expects this text, so a host left untouched is caught, also where the expected host
    // is empty.
    std::string host = "before";
    std::int32_t port = 1234;
    ParseHostPort(c.value, host, port);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
}

// Each half is looked up without regard to case, and a missing or unknown one falls back to user
// or notice without touching the other: bogus.err gives user and error. A third part after a
// second dot is ignored.
TEST(ParsePriority, reads_keywords_and_aliases_and_defaults_each_half_on_its_own) {
  struct Case {
    const char* value;
    hv::TIdSyslogFacility facility;
    hv::TIdSyslogSeverity severity;
  };
  // A colon does not separate names: security:auth is looked up whole, matches nothing and gives
  // user, while err after the dot still counts.
  const Case cases[] = {
      {"local3.err", hv::sfLocalUseThree, hv::slError},
      {"user", hv::sfUserLevel, hv::slNotice},
      {".err", hv::sfUserLevel, hv::slError},
      {"LOCAL0.DEBUG", hv::sfLocalUseZero, hv::slDebug},
      {"Mail.Info", hv::sfMailSystem, hv::slInformational},
      {"cron.info", hv::sfClockDaemonOne, hv::slInformational},
      {"uucp.info", hv::sfUUCP, hv::slInformational},
      {"cron2.crit", hv::sfClockDaemonTwo, hv::slCritical},
      {"kern.emerg", hv::sfKernel, hv::slEmergency},
      {"kern.panic", hv::sfKernel, hv::slEmergency},
      {"auth.warn", hv::sfSecurityOne, hv::slWarning},
      {"security.warning", hv::sfSecurityOne, hv::slWarning},
      {"authpriv.error", hv::sfSecurityTwo, hv::slError},
      // The tables spell it "alart"; "alert" is no keyword.
      {"alart.alart", hv::sfLogAlert, hv::slAlert},
      {"alert.alert", hv::sfUserLevel, hv::slNotice},
      {"local7.debug.extra", hv::sfLocalUseSeven, hv::slDebug},
      {"bogus.err", hv::sfUserLevel, hv::slError},
      {"daemon.bogus", hv::sfSystemDaemon, hv::slNotice},
      {"", hv::sfUserLevel, hv::slNotice},
      {".", hv::sfUserLevel, hv::slNotice},
      {"security:auth.err", hv::sfUserLevel, hv::slError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The start values differ from the defaults user and notice, so a row that falls back passes
    // only if the parser writes the default itself.
    hv::TIdSyslogFacility facility = hv::sfLocalUseSeven;
    hv::TIdSyslogSeverity severity = hv::slDebug;
    ParsePriority(c.value, facility, severity);
    EXPECT_EQ(facility, c.facility);
    EXPECT_EQ(severity, c.severity);
  }
}

}  // namespace
