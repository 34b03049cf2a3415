// Tests of the console helpers in a child process whose standard streams are
// pipes: WriteStdErr, the beep, and failing writes.
#include <gtest/gtest.h>

#include "support/process.h"

namespace hv {
namespace {

const std::string kProbe = HV_VERSION_PROBE_PATH;

TEST(WriteStdErr, WritesTheLineAndCrLfToRedirectedStandardError) {
  const test::RunResult run = test::Run(kProbe, {"stderr", "daemon: disk full"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "daemon: disk full\r\n");
  EXPECT_EQ(run.out, "");
}

TEST(WriteStdErr, FailedWriteRaisesAnInputOutputError) {
  const test::RunResult run = test::Run(kProbe, {"closed-stderr"});
  EXPECT_EQ(run.exit_code, 4);
}

TEST(ConsoleWriteStdOut, FailedWriteRaisesWithTheSystemText) {
  const test::RunResult run = test::Run(kProbe, {"closed-stdout"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.err.rfind("EInOutError: Cannot write to standard output: ", 0), 0u) << run.err;
}

TEST(MessageBeep, NeverWritesToStandardOutput) {
  const test::RunResult run = test::Run(kProbe, {"beep"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace hv
