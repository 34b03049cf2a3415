// Log files on POSIX systems: what the daemon refuses to open, the modes of
// what it creates, and whole lines when a write stops short.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "platform/errors.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

std::string OpenError(const std::string& path) {
  try {
    FileStream::OpenForAppend(path);
  } catch (const EFOpenError& e) {
    return e.Message();
  }
  return "opened";
}

TEST(LogFileOpen, refuses_fifos_sockets_block_devices_and_folders_by_name_without_blocking) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir / "sock").c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::filesystem::create_directory(dir / "folder");

  EXPECT_EQ(OpenError(dir / "fifo"), "Cannot open file \"" + (dir / "fifo") + "\": it is a FIFO");
  EXPECT_EQ(OpenError(dir / "sock"), "Cannot open file \"" + (dir / "sock") + "\": it is a socket");
  EXPECT_EQ(OpenError(dir / "folder"), "Cannot open file \"" + (dir / "folder") + "\": it is a folder");
  if (std::filesystem::exists("/dev/loop0")) {
    EXPECT_EQ(OpenError("/dev/loop0"), "Cannot open file \"/dev/loop0\": it is a block device");
  }
  // A link to a FIFO is judged by what it names.
  std::filesystem::create_symlink(dir / "fifo", dir / "to-fifo");
  EXPECT_EQ(OpenError(dir / "to-fifo"), "Cannot open file \"" + (dir / "to-fifo") + "\": it is a FIFO");
  // Character devices are log outputs.
  EXPECT_EQ(OpenError("/dev/null"), "opened");
  ::close(sock);
}

TEST(LogFileOpen, follows_a_link_only_when_nobody_else_could_have_planted_it) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  test::TempDir dir;
  const uid_t nobody = 65534;
  const uid_t member = 1000;  // of the group that may write a 0775 folder
  const gid_t group = 1000;
  const struct {
    const char* folder;
    mode_t mode;
    uid_t folder_owner;
    gid_t folder_group;
    uid_t link_owner;
    bool followed;
  } rows[] = {
      // Root's own links are followed wherever they are.
      {"sticky-shared-own", 01777, 0, 0, 0, true},
      {"group-shared-own", 0775, 0, group, 0, true},
      {"private-own", 0755, 0, 0, 0, true},
      // Another user's link is followed only where nobody but root could
      // have put it.
      {"sticky-shared", 01777, 0, 0, nobody, false},
      {"group-shared", 0775, 0, group, member, false},
      {"members-own-folder", 0755, member, group, member, false},
      {"private", 0755, 0, 0, nobody, true},
  };
  test::WriteFile(dir / "target", "");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.folder);
    const std::string folder = dir / row.folder;
    const std::string link = folder + "/link";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), row.folder_owner, row.folder_group), 0);
    ASSERT_EQ(::chmod(folder.c_str(), row.mode), 0);
    std::filesystem::create_symlink(dir / "target", link);
    ASSERT_EQ(::lchown(link.c_str(), row.link_owner, row.link_owner == 0 ? 0 : group), 0);
    EXPECT_EQ(OpenError(link), row.followed
                                   ? "opened"
                                   : "Cannot open file \"" + link + "\": it is a symbolic link owned by user " +
                                         std::to_string(row.link_owner) + " in a folder that others may write");
  }
}

// The folders below a per-message path's fixed folder are named by senders:
// one that another user planted as a link to elsewhere is never entered,
// and nothing is made inside it.
TEST(LogFileOpen, makes_folders_below_the_fixed_one_but_never_through_a_planted_link) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  test::TempDir dir;
  const std::string base = dir / "remote";
  ForceFoldersBelow(base + "/host/app", base.size());
  EXPECT_TRUE(std::filesystem::is_directory(base + "/host/app"));
  struct stat made {};
  ASSERT_EQ(::stat((base + "/host").c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0750u);

  // A shared folder below the base holds another user's link to elsewhere.
  ASSERT_EQ(::chmod(base.c_str(), 01777), 0);
  std::filesystem::create_directory(dir / "elsewhere");
  const std::string link = base + "/planted";
  std::filesystem::create_symlink(dir / "elsewhere", link);
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  try {
    ForceFoldersBelow(link + "/inner", base.size());
    ADD_FAILURE() << "entered the planted link";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot use folder \"" + link +
                               "\": it is a symbolic link owned by user 65534 in a folder that others may write");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere/inner"));
  // A file where a folder is due is no folder.
  test::WriteFile(base + "/file", "");
  EXPECT_THROW(ForceFoldersBelow(base + "/file/x", base.size()), EFOpenError);
}

TEST(LogFileOpen, a_device_is_shared_while_a_regular_file_has_one_writer) {
  // A terminal or /dev/null is written by many programs at once; only a
  // regular file is held for this daemon alone.
  auto first = FileStream::OpenForAppend("/dev/null");
  auto second = FileStream::OpenForAppend("/dev/null");
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
}

TEST(LogFileOpen, creates_files_with_the_given_mode_and_keeps_the_mode_of_existing_ones) {
  test::TempDir dir;
  const mode_t old_mask = ::umask(022);
  FileStream::OpenForAppend(dir / "default.log");
  FileStream::OpenForAppend(dir / "chosen.log", 0600);
  test::WriteFile(dir / "existing.log", "kept\n");
  ::chmod((dir / "existing.log").c_str(), 0644);
  FileStream::OpenForAppend(dir / "existing.log", 0600);
  ForceDirectories(dir / "a/b");
  ::umask(old_mask);
  auto mode = [&](const std::string& name) {
    struct stat st {};
    ::stat((dir / name).c_str(), &st);
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode("default.log"), 0640u);
  EXPECT_EQ(mode("chosen.log"), 0600u);
  EXPECT_EQ(mode("existing.log"), 0644u);
  EXPECT_EQ(mode("a"), 0750u);
  EXPECT_EQ(mode("a/b"), 0750u);
  EXPECT_EQ(test::ReadFile(dir / "existing.log"), "kept\n");
}

// A file size limit makes the kernel cut a write short at the limit and
// refuse the next one, as a full disk does.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    Set(bytes);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
  void Set(rlim_t bytes) {
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  void Lift() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

std::uint64_t LostLines(FileStream& file, std::string_view bytes) {
  try {
    file.WriteAll(bytes);
  } catch (const EFileWriteError& e) {
    return e.LostLines();
  }
  return 0;
}

TEST(LogFileWrite, a_line_cut_short_is_ended_before_the_next_line_and_counted_as_lost) {
  struct Case {
    const char* name;
    std::string first;       // fits under the limit
    std::string cut;         // crosses it
    std::uint64_t lost_cut;  // lines of `cut` lost
    std::string expected;    // the file after the limit is lifted and "next" written
  };
  const std::vector<Case> cases = {
      {"inside a CR LF line", "aaaa\r\n", "bbbbbbbb\r\ncccc\r\n", 2, "aaaa\r\nbbbb\r\nnext\r\n"},
      {"inside an LF line", "aaaa\n", "bbbbbbbb\ncccc\n", 2, "aaaa\nbbbbb\nnext\r\n"},
      {"between CR and LF", "aaaa\r\n", "bbb\r\ncc\r\n", 1, "aaaa\r\nbbb\r\nnext\r\n"},
      {"at a line end", "aaaa\n", "bbbb\ncccc\n", 1, "aaaa\nbbbb\nnext\r\n"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    auto file = FileStream::OpenForAppend(dir / "x.log");
    FileSizeLimit limit(10);
    file->WriteAll(c.first);
    EXPECT_EQ(LostLines(*file, c.cut), c.lost_cut) << c.name;
    // Still full: the next lines are lost whole, the cut line waits for its end.
    EXPECT_EQ(LostLines(*file, "more\r\nlines\r\n"), 2u) << c.name;
    limit.Lift();
    file->WriteAll("next\r\n");
    EXPECT_EQ(test::ReadFile(dir / "x.log"), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace hv
