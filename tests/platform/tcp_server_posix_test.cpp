// The TCP server on real loopback connections: bytes and peers handed to the
// reader of each connection, room made in a full table by closing the
// connection idle longest, the peer test, the per-address bound, the frame
// deadline, the idle timeout and IPv4-mapped peers on an every-address
// listener.
#include "platform/tcp_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio.hpp>
#include <string>
#include <vector>

#include "support/run_loop.h"

namespace hv {
namespace {

using test::RunLoopUntil;

using Reason = TcpServer::CloseReason;

struct Seen {
  std::string peer;
  std::string bytes;
  bool closed = false;
};

// Frames are lines: one is open while the bytes do not end with a line end,
// numbered by the line ends before it.
class Recorder : public TcpServer::Connection {
 public:
  explicit Recorder(Seen& seen) : seen_(seen) {}
  void OnData(std::string_view bytes) override { seen_.bytes.append(bytes); }
  void OnClose() override { seen_.closed = true; }
  std::uint64_t OpenFrame() const override {
    if (seen_.bytes.empty() || seen_.bytes.back() == '\n') return 0;
    return 1 + static_cast<std::uint64_t>(std::count(seen_.bytes.begin(), seen_.bytes.end(), '\n'));
  }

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
    server->OnServerClose = [this](Reason reason, const std::string& peer) { closes.emplace_back(reason, peer); };
    server->SetMaxConnections(2);
    server->Open();
  }
  // A connection to the server's ip, from the local address `from` when given.
  asio::ip::tcp::socket Connect(const std::string& ip, const std::string& from = "") {
    asio::ip::tcp::socket s(client_io);
    const auto address = asio::ip::make_address(ip);
    if (!from.empty()) {
      s.open(address.is_v6() ? asio::ip::tcp::v6() : asio::ip::tcp::v4());
      s.bind({asio::ip::make_address(from), 0});
    }
    s.connect({address, server->Port()});
    return s;
  }
  // Runs the loop until the server has closed the connection; whether it did.
  bool ClosedByServer(asio::ip::tcp::socket& s) {
    s.non_blocking(true);
    return RunLoopUntil(loop, [&] {
      char byte;
      std::error_code ec;
      s.read_some(asio::buffer(&byte, 1), ec);
      return ec == asio::error::eof || ec == asio::error::connection_reset;
    });
  }

  EventLoop loop;
  asio::io_context client_io;
  std::vector<std::unique_ptr<Seen>> seen;
  std::vector<std::pair<Reason, std::string>> closes;
  std::unique_ptr<TcpServer> server;
};

// The connection idle longest is not the oldest one here: b connects after
// a but reads before it.
TEST_F(TcpServerTest, a_full_table_makes_room_by_closing_the_connection_idle_longest) {
  Open("127.0.0.1");
  auto a = Connect("127.0.0.1");
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return seen.size() == 1; }));
  auto b = Connect("127.0.0.1");
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return seen.size() == 2; }));
  asio::write(b, asio::buffer(std::string("from b")));
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return seen[1]->bytes == "from b"; }));
  asio::write(a, asio::buffer(std::string("from a")));
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return seen[0]->bytes == "from a"; }));
  EXPECT_EQ(seen[0]->peer, "127.0.0.1");

  auto c = Connect("127.0.0.1");
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return seen.size() == 3; }));
  EXPECT_TRUE(seen[1]->closed) << "b was idle longest";
  EXPECT_FALSE(seen[0]->closed);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0], std::make_pair(Reason::kMadeRoom, std::string("127.0.0.1")));
  EXPECT_EQ(server->ClosedCount(Reason::kMadeRoom), 1u);
  EXPECT_TRUE(ClosedByServer(b));
  EXPECT_EQ(server->ConnectionCount(), 2u);

  a.close();
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return seen[0]->closed; }));
  EXPECT_EQ(server->ConnectionCount(), 1u);
  server->Close();
  EXPECT_TRUE(seen[2]->closed) << "closing the server ends every reader";
}

// The peer test comes before any reader is made; the per-address bound
// counts only open connections of that address.
TEST_F(TcpServerTest, closes_peers_not_accepted_and_connections_beyond_the_per_address_bound) {
  Open("127.0.0.1");
  server->Close();
  server->SetMaxConnections(10);
  server->SetMaxPerPeer(2);
  server->AcceptPeer = [](const std::string& peer) { return peer != "127.0.0.3"; };
  server->Open();

  auto refused = Connect("127.0.0.1", "127.0.0.3");
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return closes.size() == 1; }));
  EXPECT_EQ(closes[0], std::make_pair(Reason::kPeerNotAccepted, std::string("127.0.0.3")));
  EXPECT_TRUE(seen.empty()) << "no reader for a peer not accepted";
  EXPECT_TRUE(ClosedByServer(refused));

  auto a1 = Connect("127.0.0.1");
  auto a2 = Connect("127.0.0.1");
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return seen.size() == 2; }));
  auto a3 = Connect("127.0.0.1");
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return closes.size() == 2; }));
  EXPECT_EQ(closes[1], std::make_pair(Reason::kPeerLimit, std::string("127.0.0.1")));
  EXPECT_TRUE(ClosedByServer(a3));
  auto other = Connect("127.0.0.1", "127.0.0.2");
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return seen.size() == 3; }));
  EXPECT_EQ(seen[2]->peer, "127.0.0.2");

  a1.close();
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return seen[0]->closed; }));
  auto a4 = Connect("127.0.0.1");
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return seen.size() == 4; })) << "a closed connection frees its place";
  EXPECT_EQ(server->ClosedCount(Reason::kPeerLimit), 1u);
  EXPECT_EQ(server->ClosedCount(Reason::kPeerNotAccepted), 1u);
}

// A frame held open is closed even while bytes keep coming; a stream whose
// reads each end inside a new frame is not.
TEST_F(TcpServerTest, closes_a_connection_that_holds_a_frame_past_the_deadline) {
  Open("127.0.0.1");
  server->Close();
  server->SetMaxConnections(10);
  server->SetFrameDeadline(std::chrono::milliseconds(300));
  server->Open();
  auto silent = Connect("127.0.0.1");
  auto trickle = Connect("127.0.0.1");
  auto steady = Connect("127.0.0.1");
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return seen.size() == 3; }));
  asio::write(silent, asio::buffer(std::string("begun")));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 24; ++i) {
    std::error_code closed_yet;
    asio::write(trickle, asio::buffer(std::string("x")), closed_yet);
    asio::write(steady, asio::buffer(std::string("end\nbegin")), closed_yet);
    loop.RunFor(std::chrono::milliseconds(50));
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(seen[0]->closed);
  EXPECT_TRUE(seen[1]->closed) << "bytes that end no frame do not keep it open";
  EXPECT_FALSE(seen[2]->closed) << "every read began a new frame";
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
  EXPECT_EQ(server->ClosedCount(Reason::kFrameDeadline), 2u);
  ASSERT_FALSE(closes.empty());
  EXPECT_EQ(closes[0].first, Reason::kFrameDeadline);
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

namespace hv {
namespace {

// A reader with an opening handshake: "hi" ends it and is answered through
// the outlet; "bye" asks the server to close the connection.
class Greeter : public TcpServer::Connection {
 public:
  explicit Greeter(Seen& seen) : seen_(seen) {}
  void OnOpen(TcpServer::Outlet& outlet) override { outlet_ = &outlet; }
  void OnData(std::string_view bytes) override {
    seen_.bytes.append(bytes);
    if (bytes == "hi") {
      greeted_ = true;
      outlet_->Send("hello\n");
    }
    if (bytes == "bye") outlet_->RequestClose();
  }
  void OnClose() override { seen_.closed = true; }
  bool Handshaking() const override { return !greeted_; }

 private:
  Seen& seen_;
  TcpServer::Outlet* outlet_ = nullptr;
  bool greeted_ = false;
};

TEST_F(TcpServerTest, answers_through_the_outlet_and_closes_handshakes_past_their_deadline) {
  server = std::make_unique<TcpServer>("127.0.0.1", 0, loop);
  server->OnConnect = [this](const std::string&, std::uint16_t) {
    seen.push_back(std::make_unique<Seen>());
    return std::make_unique<Greeter>(*seen.back());
  };
  server->OnServerClose = [this](Reason reason, const std::string& peer) { closes.emplace_back(reason, peer); };
  server->SetFrameDeadline(std::chrono::milliseconds(0));
  server->SetHandshakeDeadline(std::chrono::milliseconds(300));
  server->Open();

  auto greeted = Connect("127.0.0.1");
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return seen.size() == 1; }));
  auto silent = Connect("127.0.0.1");
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return seen.size() == 2; }));
  asio::write(greeted, asio::buffer(std::string("hi")));
  std::string reply(6, '\0');
  greeted.non_blocking(true);
  ASSERT_TRUE(RunLoopUntil(loop, [&] {
    std::error_code ec;
    greeted.read_some(asio::buffer(reply), ec);
    return !ec;
  }));
  EXPECT_EQ(reply, "hello\n");

  ASSERT_TRUE(ClosedByServer(silent));
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].first, Reason::kHandshakeDeadline);
  EXPECT_FALSE(seen[0]->closed) << "a finished handshake has no deadline";

  greeted.non_blocking(false);
  asio::write(greeted, asio::buffer(std::string("bye")));
  ASSERT_TRUE(ClosedByServer(greeted));
  EXPECT_TRUE(seen[0]->closed);
  EXPECT_EQ(closes.size(), 1u) << "a close the reader asked for is no close of the server's own";
}

}  // namespace
}  // namespace hv
