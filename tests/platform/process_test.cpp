// Tests of the facts about the running process.
#include "platform/process.h"

#include <gtest/gtest.h>

#include "platform/files.h"

namespace hv {
namespace {

TEST(Process, OwnProgramPathNamesTheRunningTestProgram) {
  const std::string path = OwnProgramPath();
  EXPECT_TRUE(FileExists(path)) << path;
  EXPECT_NE(path.find("test_platform"), std::string::npos) << path;
  EXPECT_GT(CurrentProcessId(), 0);
}

}  // namespace
}  // namespace hv
