// The local datagram socket on a real socket file: the batch events around
// the datagrams of one read, and a handler that closes or destroys the server.
#if !defined(_WIN32)

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/local_datagram_server.h"
#include "support/run_loop.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

using test::RunLoopUntil;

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

}  // namespace
}  // namespace hv

#endif
