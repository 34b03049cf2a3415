// The share modes of the Windows file services: a log file stays readable
// for others while the daemon writes it, but nobody else may write it.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

TEST(WindowsFiles, an_open_log_file_is_readable_but_not_writable_for_others) {
  test::TempDir dir;
  const std::string path = dir / "log";
  test::WriteFile(path, "first\r\n");
  {
    const auto stream = FileStream::OpenForAppend(path);
    stream->WriteAll("second\r\n");
    EXPECT_EQ(test::ReadFile(path), "first\r\nsecond\r\n");
    std::ofstream writer(path, std::ios::binary | std::ios::app);
    EXPECT_FALSE(writer.is_open());
  }
  std::ofstream writer(path, std::ios::binary | std::ios::app);
  EXPECT_TRUE(writer.is_open());
}

TEST(WindowsFiles, every_write_goes_to_the_end_of_the_file) {
  test::TempDir dir;
  const std::string path = dir / "log";
  test::WriteFile(path, "first\r\n");
  const auto stream = FileStream::OpenForAppend(path);
  stream->WriteAll("second\r\n");  // no SeekEnd before it
  EXPECT_EQ(test::ReadFile(path), "first\r\nsecond\r\n");
}

}  // namespace
}  // namespace hv
