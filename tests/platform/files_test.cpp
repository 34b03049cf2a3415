// Tests of the file services: creation, the log-file stream with its
// deny-write lock, appending, and dating a file under that lock.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/errors.h"
#include "platform/file_handle.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

TEST(Files, CreateNewFileMakesAnEmptyFileButNeverReplacesOne) {
  test::TempDir dir;
  const std::string path = dir / "a.log";
  EXPECT_FALSE(FileExists(path));
  EXPECT_TRUE(CreateNewFile(path));
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  test::WriteFile(path, "data");
  EXPECT_FALSE(CreateNewFile(path));
  EXPECT_EQ(test::ReadFile(path), "data");
  EXPECT_FALSE(CreateNewFile(dir / "missing/b.log"));
}

TEST(Files, FolderIsNoFile) {
  test::TempDir dir;
  EXPECT_FALSE(FileExists(dir.Path().string()));
}

TEST(Files, ForceDirectoriesMakesTheWholeChain) {
  test::TempDir dir;
  const std::string folder = dir / "a/b//c";
  ForceDirectories(folder);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
  ForceDirectories(folder);  // already there: nothing to report
  test::WriteFile(dir / "file", "x");
  ForceDirectories(dir / "file/sub");  // cannot be made: not reported either
  EXPECT_FALSE(std::filesystem::exists(dir / "file/sub"));
}

TEST(FileStream, AppendsToTheEndWithoutTruncating) {
  test::TempDir dir;
  const std::string path = dir / "log";
  test::WriteFile(path, "first\r\n");
  {
    const auto stream = FileStream::OpenForAppend(path);
    EXPECT_EQ(stream->Path(), path);
    stream->SeekEnd();
    stream->WriteAll("second\r\n");
    stream->SeekEnd();
    stream->WriteAll(std::string(100000, 'z'));
  }
  EXPECT_EQ(test::ReadFile(path), "first\r\nsecond\r\n" + std::string(100000, 'z'));
}

#if !defined(_WIN32)
// The rotation watch asks whether the path still names the open file: not
// once the file is renamed away, removed or replaced under its name; again
// after the stream adopts a fresh open of the path.
TEST(FileStream, PathNamesOpenFileUntilTheNameGoesElsewhere) {
  test::TempDir dir;
  const std::string path = dir / "a.log";
  enum class Change { kRenamed, kRemoved, kReplaced };
  for (const Change change : {Change::kRenamed, Change::kRemoved, Change::kReplaced}) {
    const auto stream = FileStream::OpenForAppend(path);
    EXPECT_TRUE(stream->PathNamesOpenFile());
    if (change == Change::kRenamed) std::filesystem::rename(path, dir / "a.log.1");
    if (change == Change::kRemoved) std::filesystem::remove(path);
    if (change == Change::kReplaced) {
      std::filesystem::rename(path, dir / "a.log.1");
      test::WriteFile(path, "another\n");
    }
    EXPECT_FALSE(stream->PathNamesOpenFile()) << static_cast<int>(change);
    stream->Close();
    stream->Adopt(FileStream::OpenForAppend(path));
    EXPECT_TRUE(stream->PathNamesOpenFile()) << static_cast<int>(change);
  }
  // A device is no file to rotate: it keeps its name.
  EXPECT_TRUE(FileStream::OpenForAppend("/dev/null")->PathNamesOpenFile());
}
#endif

TEST(FileHandle, WriteAllReportsAFailedWriteInsteadOfSuccess) {
  EXPECT_NE(WriteAll(FileHandle::kInvalid, "x"), 0);
  EXPECT_EQ(WriteAll(FileHandle::kInvalid, ""), 0);  // nothing to write, nothing called
}

TEST(FileStream, SecondOpenOfTheSamePathFailsUntilTheFirstCloses) {
  test::TempDir dir;
  const std::string path = dir / "log";
  test::WriteFile(path, "");
  auto first = FileStream::OpenForAppend(path);
  try {
    FileStream::OpenForAppend(path);
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + path + "\": it is open for writing elsewhere");
  }
  // Another name for the same file is refused as well.
  EXPECT_THROW(FileStream::OpenForAppend(dir.Path().string() + "/./log"), EFOpenError);
  first.reset();
  EXPECT_NE(FileStream::OpenForAppend(path), nullptr);
}

TEST(FileStream, MissingFileIsCreatedButNotItsFolderAndTheErrorNamesIt) {
  test::TempDir dir;
  EXPECT_NE(FileStream::OpenForAppend(dir / "new.log"), nullptr);
  EXPECT_TRUE(FileExists(dir / "new.log"));
  const std::string path = dir / "missing/new.log";
  try {
    FileStream::OpenForAppend(path);
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message().rfind("Cannot open file \"" + path + "\": ", 0), 0u) << e.Message();
#ifdef _WIN32
    EXPECT_NE(e.Message().find("\": 3 ("), std::string::npos) << e.Message();  // ERROR_PATH_NOT_FOUND
#else
    EXPECT_NE(e.Message().find("No such file or directory"), std::string::npos) << e.Message();
#endif
  }
  EXPECT_FALSE(FileExists(path));
}

TEST(Files, SetLastWriteTimeFailsWhileAStreamHoldsTheFile) {
  test::TempDir dir;
  const std::string path = dir / "log";
  test::WriteFile(path, "x");
  const std::int64_t when = 1000000000;  // 2001-09-09 UTC
  {
    const auto holder = FileStream::OpenForAppend(path);
    EXPECT_FALSE(SetLastWriteTime(path, when));
  }
  EXPECT_TRUE(SetLastWriteTime(path, when));
  const auto stamp = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(path));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(stamp.time_since_epoch()).count(), when);
  EXPECT_FALSE(SetLastWriteTime(dir / "missing", when));
}

}  // namespace
}  // namespace hv
