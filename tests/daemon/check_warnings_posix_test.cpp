// The real hvsyslogd --check on files copied from rsyslog: warnings for
// plain severities (once per file) and for forwarding without -h leave the
// exit code 0, and go away with --severity-and-above and -h wherever they
// stand; a line that is not read still fails the check.
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace hv::test {
namespace {

const char kPlainWarning[] =
    "warning: a plain severity selects that severity alone here (\"*.err\" takes err, not crit), not the more urgent "
    "ones too as in "
    "sysklogd and rsyslog; --severity-and-above reads it so (said once per file)\n";

TEST(CheckWarnings, warn_without_failing_and_go_away_with_the_options_that_answer_them) {
  TempDir dir;
  WriteFile(dir / "a.conf", "*.=info;*.emerg " + (dir / "exact.log") + "\n" +  //
                                "*.err " + (dir / "err.log") + "\n" +          //
                                "mail.warning " + (dir / "mail.log") + "\n" +  //
                                "*.* @loghost\n" +                             //
                                "*.* @@loghost:6514\n");
  WriteFile(dir / "b.conf", "$ModLoad imudp\n*.info " + (dir / "info.log") + "\n");
  RunOptions in_dir;
  in_dir.cwd = dir.Path().string();

  const RunResult warned = hv::test::Run(HV_SYSLOGD_PATH, {"--check", "-f", "a.conf"}, in_dir);
  EXPECT_EQ(warned.exit_code, 0) << warned.err;
  EXPECT_EQ(warned.out, std::string("a.conf:2: ") + kPlainWarning +
                            "a.conf:4: warning: forwarding rule \"@loghost\" does nothing: forwarding is off "
                            "without -h\n"
                            "a.conf:5: warning: forwarding rule \"@@loghost:6514\" does nothing: forwarding is "
                            "off without -h\n");

  const RunResult answered =
      hv::test::Run(HV_SYSLOGD_PATH, {"--check", "-f", "a.conf", "-h", "--severity-and-above"}, in_dir);
  EXPECT_EQ(answered.exit_code, 0) << answered.err;
  EXPECT_EQ(answered.out, "");

  const RunResult failed = hv::test::Run(HV_SYSLOGD_PATH, {"--check", "-f", "b.conf"}, in_dir);
  EXPECT_EQ(failed.exit_code, 1) << failed.err;
  EXPECT_EQ(failed.out, "b.conf:1: rsyslog's directive \"$ModLoad\" is not read; the line is skipped\nb.conf:2: " +
                            std::string(kPlainWarning));
}

}  // namespace
}  // namespace hv::test
