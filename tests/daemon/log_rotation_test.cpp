// Rotation of log files: when a rotation is due, and the files a rotation of
// an open stream leaves behind (numbered newest first, the kept count, the
// gzip form written off the loop). On Windows this renames a file that the
// stream holds open.
#include "daemon/log_rotation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/datetime.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/gzip_open.h"
#include "support/run_loop.h"
#include "support/temp_dir.h"

namespace hv::test {
namespace {

std::int64_t Local(int year, int month, int day, int hour, int minute, int second) {
  return LocalToUnixSeconds(DateTime{year, month, day, hour, minute, second, 0});
}

TEST(RotationDue, falls_before_the_write_that_would_pass_the_bound_or_a_new_day) {
  RotationSettings by_size;
  by_size.max_bytes = 1000;
  RotationSettings daily;
  daily.daily = true;
  const std::int64_t now = Local(2026, 12, 18, 0, 0, 1);
  struct Case {
    const char* what;
    const RotationSettings& settings;
    FileState state;
    std::size_t bytes;
    bool due;
  } cases[] = {
      {"the write fills the file to the bound", by_size, {true, 900, now}, 100, false},
      {"the write would pass the bound", by_size, {true, 900, now}, 101, true},
      {"an empty file takes a write larger than the bound", by_size, {true, 0, now}, 5000, false},
      {"a device is never rotated", by_size, {false, 5000, now}, 10, false},
      {"written a second before midnight", daily, {true, 10, Local(2026, 12, 17, 23, 59, 59)}, 10, true},
      {"written at midnight", daily, {true, 10, Local(2026, 12, 18, 0, 0, 0)}, 10, false},
      {"written a year ago on the same day of the month", daily, {true, 10, Local(2025, 12, 18, 12, 0, 0)}, 10, true},
      {"an empty file of yesterday", daily, {true, 0, Local(2026, 12, 17, 12, 0, 0)}, 10, false},
      {"size alone ignores the day", by_size, {true, 10, Local(2026, 12, 17, 12, 0, 0)}, 10, false},
  };
  for (const Case& c : cases) EXPECT_EQ(RotationDue(c.settings, c.state, c.bytes, now), c.due) << c.what;
}

std::string Gunzip(const std::string& path) {
  const gzFile in = OpenGz(path, "rb");
  if (in == nullptr) return "(cannot open)";
  std::string text;
  char buffer[4096];
  int n = 0;
  while ((n = gzread(in, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  gzclose(in);
  return text;
}

class LogRotationTest : public ::testing::Test {
 protected:
  // Writes one line through the rotation, as the daemon writes a batch.
  void WriteLine(const std::string& line) {
    rotation.BeforeWrite(*stream, line.size());
    stream->WriteAll(line);
  }

  TempDir dir;
  const std::string path = dir / "messages.log";
  EventLoop loop;
  RotationSettings settings;
  unsigned file_mode = kDefaultFileMode;
  LogRotation rotation{loop, settings, file_mode};
  std::unique_ptr<FileStream> stream = FileStream::OpenForAppend(path);
};

TEST_F(LogRotationTest, shifts_numbered_files_and_keeps_the_count) {
  settings.max_bytes = 6;  // one line of 6 bytes a file
  settings.keep = 3;
  for (const char* line : {"line1\n", "line2\n", "line3\n", "line4\n", "line5\n"}) WriteLine(line);
  EXPECT_EQ(ReadFile(path), "line5\n");
  EXPECT_EQ(ReadFile(RotatedName(path, 1, false)), "line4\n");
  EXPECT_EQ(ReadFile(RotatedName(path, 2, false)), "line3\n");
  EXPECT_EQ(ReadFile(RotatedName(path, 3, false)), "line2\n");
  EXPECT_FALSE(FileExists(RotatedName(path, 4, false)));
  // The stream writes the new file, and the watch sees no outside rotation.
  EXPECT_TRUE(stream->PathNamesOpenFile());
  EXPECT_TRUE(rotation.TakeErrors().empty());
}

TEST_F(LogRotationTest, compresses_off_the_loop_under_the_number_the_file_has_by_then) {
  settings.max_bytes = 6;
  settings.compress = true;
  WriteLine("line1\n");
  WriteLine("line2\n");  // rotates line1 and starts its compression
  // The job's end is told on the loop, which has not run: the next
  // rotation moves the plain ".1" up while it is being compressed.
  WriteLine("line3\n");
  EXPECT_EQ(ReadFile(path), "line3\n");
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return rotation.Compressing() == 0; }));
  EXPECT_TRUE(rotation.TakeErrors().empty());
  EXPECT_EQ(Gunzip(RotatedName(path, 1, true)), "line2\n");
  EXPECT_EQ(Gunzip(RotatedName(path, 2, true)), "line1\n");
  for (unsigned n : {1u, 2u}) EXPECT_FALSE(FileExists(RotatedName(path, n, false))) << n;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

// A daemon that ended while compressing left plain rotated files: ".1"
// without its gzip form, ".2" beside its finished one, ".3" alone, and a
// half-written gzip file, which goes (another log's stays). The
// next run's first write compresses them, and a rotation that comes before
// those jobs end moves them up like the others.
TEST_F(LogRotationTest, a_new_run_finishes_the_compressions_the_last_one_left) {
  settings.max_bytes = 6;
  settings.compress = true;
  WriteFile(RotatedName(path, 1, false), "old1\n");
  WriteFile(RotatedName(path, 2, false), "old2\n");
  const gzFile gz = OpenGz(RotatedName(path, 2, true), "wb");
  ASSERT_NE(gz, nullptr);
  gzwrite(gz, "old2\n", 5);
  gzclose(gz);
  WriteFile(RotatedName(path, 3, false), "old3\n");
  WriteFile(path + ".gz-7.tmp", "half");
  const std::string others = dir / "other.log.gz-1.tmp";
  WriteFile(others, "half");

  WriteLine("line1\n");  // no rotation due: the leftovers alone
  EXPECT_FALSE(FileExists(RotatedName(path, 2, false)));
  WriteLine("line2\n");  // rotates while their jobs run
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return rotation.Compressing() == 0; }));
  EXPECT_TRUE(rotation.TakeErrors().empty());
  EXPECT_EQ(ReadFile(path), "line2\n");
  EXPECT_EQ(Gunzip(RotatedName(path, 1, true)), "line1\n");
  EXPECT_EQ(Gunzip(RotatedName(path, 2, true)), "old1\n");
  EXPECT_EQ(Gunzip(RotatedName(path, 3, true)), "old2\n");
  EXPECT_EQ(Gunzip(RotatedName(path, 4, true)), "old3\n");
  EXPECT_TRUE(FileExists(others));
  RemoveFile(others);
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "messages.log" || name.ends_with(".gz")) << name;
  }
}

TEST_F(LogRotationTest, nothing_rotates_when_off) {
  for (int i = 0; i < 100; ++i) WriteLine("a line of the file\n");
  EXPECT_EQ(ReadFile(path).size(), 1900u);
  EXPECT_FALSE(FileExists(RotatedName(path, 1, false)));
}

}  // namespace
}  // namespace hv::test
