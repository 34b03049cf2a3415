// The local datagram socket on a real socket file: the batch events around
// the datagrams of one read, a handler that closes or destroys the server,
// and the socket file's mode and what was at its path before.
#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/local_datagram_server.h"
#include "support/run_loop.h"
#include "support/temp_dir.h"

namespace {
// While set, chmod by name fails as it would on a link another user swapped
// in: the socket file must not need it.
bool refuse_chmod_by_name = false;
}  // namespace

// Stands in for the C library's chmod in this test program, so that the
// platform code linked into it calls this one.
extern "C" int chmod(const char* path, mode_t mode) {
  if (refuse_chmod_by_name) {
    errno = EPERM;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fchmodat, AT_FDCWD, path, mode));
}

namespace hv {
namespace {

using test::ReadFile;
using test::RunLoopUntil;
using test::WriteFile;

class LocalDatagramServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<LocalDatagramServer>(path, loop);
    server->OnBatchBegin = [this] { events.push_back("begin"); };
    server->OnDatagram = [this](std::string_view data) { events.emplace_back(data); };
    server->OnBatchEnd = [this] { events.push_back("end"); };
  }

  // Sends each text as one datagram to the server's socket file.
  void Send(const std::vector<std::string>& texts) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    for (const std::string& text : texts)
      ASSERT_EQ(sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address),
                static_cast<ssize_t>(text.size()));
    close(fd);
  }

  test::TempDir dir;
  std::string path = dir / "log.sock";
  EventLoop loop;
  std::unique_ptr<LocalDatagramServer> server;
  std::vector<std::string> events;
};

TEST_F(LocalDatagramServerTest, the_datagrams_of_one_read_come_between_a_batch_begin_and_end) {
  server->Open();
  Send({"one", "two", "three"});  // all queued before the loop reads
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return !events.empty() && events.back() == "end"; }));
  EXPECT_EQ(events, (std::vector<std::string>{"begin", "one", "two", "three", "end"}));
}

TEST_F(LocalDatagramServerTest, a_handler_that_closes_the_server_still_ends_the_batch) {
  server->OnDatagram = [this](std::string_view data) {
    events.emplace_back(data);
    server->Close();
  };
  server->Open();
  Send({"one", "two"});
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return !server->Active(); }));
  loop.Poll();
  EXPECT_EQ(events, (std::vector<std::string>{"begin", "one", "end"}));
}

TEST_F(LocalDatagramServerTest, a_handler_that_destroys_the_server_gets_no_further_event) {
  server->OnDatagram = [this](std::string_view data) {
    events.emplace_back(data);
    server.reset();  // the sanitized build sees any later use of it
  };
  server->Open();
  Send({"one", "two"});
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return server == nullptr; }));
  loop.Poll();
  EXPECT_EQ(events, (std::vector<std::string>{"begin", "one"}));
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode;
}

TEST_F(LocalDatagramServerTest, the_socket_file_is_born_writable_by_every_user_under_any_umask) {
  const mode_t saved = umask(077);
  refuse_chmod_by_name = true;
  EXPECT_NO_THROW(server->Open());
  refuse_chmod_by_name = false;
  EXPECT_EQ(umask(saved), 077u) << "the umask is restored after the bind";
  EXPECT_TRUE(S_ISSOCK(ModeOf(path)));
  EXPECT_EQ(ModeOf(path) & 07777, 0666u);
}

TEST_F(LocalDatagramServerTest, replaces_an_old_socket_but_keeps_a_link_or_a_file_at_its_path) {
  // An old socket file left behind by an earlier run, as after a crash.
  {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }
  ASSERT_TRUE(S_ISSOCK(ModeOf(path)));
  server->Open();
  EXPECT_EQ(ModeOf(path) & 07777, 0666u);
  server->Close();

  // A link to a private file, and a file: both refused, both untouched.
  const std::string target = dir / "private";
  WriteFile(target, "secret");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  EXPECT_ANY_THROW(server->Open());
  EXPECT_EQ(ModeOf(target) & 07777, 0600u);
  EXPECT_TRUE(S_ISLNK(ModeOf(path)));
  ASSERT_EQ(unlink(path.c_str()), 0);
  WriteFile(path, "keep me");
  EXPECT_ANY_THROW(server->Open());
  EXPECT_EQ(ReadFile(path), "keep me");
}

}  // namespace
}  // namespace hv

#endif
