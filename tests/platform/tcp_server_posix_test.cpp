// The TCP server on real loopback connections: bytes and peers handed to the
// reader of each connection, the bound on connections, the idle timeout and
// IPv4-mapped peers on an every-address listener.
#include "platform/tcp_server.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <string>
#include <vector>

#include "support/run_loop.h"

namespace hv {
namespace {

using test::RunLoopUntil;

struct Seen {
  std::string peer;
  std::string bytes;
  bool closed = false;
};

class Recorder : public TcpServer::Connection {
 public:
  explicit Recorder(Seen& seen) : seen_(seen) {}
  void OnData(std::string_view bytes) override { seen_.bytes.append(bytes); }
  void OnClose() override { seen_.closed = true; }

 private:
  Seen& seen_;
};

class TcpServerTest : public ::testing::Test {
 protected:
  void Open(const std::string& ip) {
    server = std::make_unique<TcpServer>(ip, 0, loop);
    server->OnConnect = [this](const std::string& peer, std::uint16_t) {
      seen.push_back(std::make_unique<Seen>());
      seen.back()->peer = peer;
      return std::make_unique<Recorder>(*seen.back());
    };
    server->OnRefused = [this](const std::string& peer) { refused.push_back(peer); };
    server->SetMaxConnections(2);
    server->Open();
  }
  asio::ip::tcp::socket Connect(const std::string& ip) {
    asio::ip::tcp::socket s(client_io);
    s.connect({asio::ip::make_address(ip), server->Port()});
    return s;
  }

  EventLoop loop;
  asio::io_context client_io;
  std::vector<std::unique_ptr<Seen>> seen;
  std::vector<std::string> refused;
  std::unique_ptr<TcpServer> server;
};

TEST_F(TcpServerTest, hands_each_connection_its_bytes_and_refuses_beyond_the_bound) {
  Open("127.0.0.1");
  auto a = Connect("127.0.0.1");
  auto b = Connect("127.0.0.1");
  asio::write(a, asio::buffer(std::string("from a")));
  asio::write(b, asio::buffer(std::string("from b")));
  ASSERT_TRUE(
      RunLoopUntil(loop, [&] { return seen.size() == 2 && seen[0]->bytes.size() + seen[1]->bytes.size() == 12; }));
  EXPECT_EQ(seen[0]->peer, "127.0.0.1");

  auto c = Connect("127.0.0.1");
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return refused.size() == 1; }));
  EXPECT_EQ(refused[0], "127.0.0.1");
  EXPECT_EQ(server->RefusedCount(), 1u);
  char byte;
  std::error_code ec;
  c.read_some(asio::buffer(&byte, 1), ec);
  EXPECT_TRUE(ec) << "the refused connection is closed";

  a.close();
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return seen[0]->closed || seen[1]->closed; }));
  EXPECT_EQ(server->ConnectionCount(), 1u);
  server->Close();
  EXPECT_TRUE(seen[0]->closed && seen[1]->closed) << "closing the server ends every reader";
}

TEST_F(TcpServerTest, closes_a_connection_that_stays_idle) {
  Open("127.0.0.1");
  server->SetIdleTimeout(std::chrono::milliseconds(300));
  server->Close();
  server->Open();
  auto a = Connect("127.0.0.1");
  asio::write(a, asio::buffer(std::string("x")));
  ASSERT_TRUE(RunLoopUntil(
      loop, [&] { return seen.size() == 1 && seen[0]->closed; }, std::chrono::seconds(10)));
  EXPECT_EQ(seen[0]->bytes, "x");
}

TEST_F(TcpServerTest, shows_ipv4_peers_dotted_on_an_every_address_listener) {
  Open("");
  auto a = Connect("127.0.0.1");
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return seen.size() == 1; }));
  EXPECT_EQ(seen[0]->peer, "127.0.0.1");
  std::error_code ec;
  asio::ip::tcp::socket six(client_io);
  six.connect({asio::ip::make_address("::1"), server->Port()}, ec);
  if (ec) GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return seen.size() == 2; }));
  EXPECT_EQ(seen[1]->peer, "::1");
}

}  // namespace
}  // namespace hv
