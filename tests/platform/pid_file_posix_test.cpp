// The pid file as a hostile local user or a second daemon meets it: links,
// other kinds of file and other owners are refused and left as they were;
// a held file is never emptied by a second taker; only our own file is
// removed.
#if !defined(_WIN32)

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/errors.h"
#include "platform/pid_file.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

using test::ReadFile;
using test::WriteFile;

// The text of the EFCreateError that Create raises; empty when it succeeds.
std::string RefusalOf(const std::string& path, int pid) {
  try {
    PidFile::Create(path, pid);
  } catch (const EFCreateError& e) {
    return e.what();
  }
  return "";
}

TEST(PidFile, writes_the_pid_and_refuses_what_is_not_its_own_regular_file) {
  test::TempDir dir;
  const std::string path = dir / "d.pid";
  const std::string target = dir / "root-file";
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* why;
  } cases[] = {
      {"a link to another file", [&] { ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0); }, "symbolic link"},
      {"a dangling link", [&] { ASSERT_EQ(symlink((dir / "none").c_str(), path.c_str()), 0); }, "symbolic link"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }, "not a regular file"},
      {"a folder", [&] { std::filesystem::create_directory(path); }, "Is a directory"},
      {"another user's file",
       [&] {
         WriteFile(path, "kept\n");
         ASSERT_EQ(chown(path.c_str(), geteuid() + 1, static_cast<gid_t>(-1)), 0);
       },
       "owned by user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.why == std::string("owned by user") && geteuid() != 0) continue;  // only root gives files away
    std::filesystem::remove_all(path);
    WriteFile(target, "root's\n");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    c.plant();
    const std::string refusal = RefusalOf(path, 4321);
    EXPECT_NE(refusal.find("\"" + path + "\""), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(c.why), std::string::npos) << refusal;
    EXPECT_EQ(ReadFile(target), "root's\n");
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  }
  std::filesystem::remove_all(path);
  auto held = PidFile::Create(path, 4321);
  EXPECT_EQ(ReadFile(path), "4321\n");
}

TEST(PidFile, a_second_taker_is_refused_with_the_holders_pid_and_leaves_the_file_whole) {
  test::TempDir dir;
  const std::string path = dir / "d.pid";
  WriteFile(path, "a longer text from an earlier run\n");
  auto first = PidFile::Create(path, 1234);
  ASSERT_EQ(ReadFile(path), "1234\n");
  EXPECT_EQ(RefusalOf(path, 5678), "pid file \"" + path + "\" is held by process 1234");
  EXPECT_EQ(ReadFile(path), "1234\n");
  first->Remove();
  EXPECT_FALSE(std::filesystem::exists(path));
  // Once freed, the next daemon takes it.
  auto second = PidFile::Create(path, 5678);
  EXPECT_EQ(ReadFile(path), "5678\n");
}

TEST(PidFile, a_file_that_took_its_name_is_not_removed) {
  test::TempDir dir;
  const std::string path = dir / "d.pid";
  auto held = PidFile::Create(path, 1234);
  WriteFile(dir / "other", "9999\n");
  std::filesystem::rename(dir / "other", path);
  held->Remove();
  EXPECT_EQ(ReadFile(path), "9999\n");
  // Closing without Remove keeps the file too (a start-up that failed later
  // removes it through its owner).
  std::filesystem::remove(path);
  PidFile::Create(path, 1234).reset();
  EXPECT_EQ(ReadFile(path), "1234\n");
}

}  // namespace
}  // namespace hv

#endif
