// The real hvsyslogd's TCP listener against senders that would hold it: a
// thousand connections that each trickle a byte a second, more connections
// from one address than allowed, a message begun and never ended, and a
// connection from another host without -r. Checked by the file it writes.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace hv::test {
namespace {

using namespace std::chrono_literals;

class TcpGuardsE2E : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> extra = {}) {
    WriteFile(dir / "syslog.conf", "*.*\t" + (dir / "all.log") + "\n");
    std::vector<std::string> args = {"--tcp", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    daemon = std::make_unique<Child>(HV_SYSLOGD_PATH, args, dir.Path().string());
    ASSERT_TRUE(daemon->WaitForOutput(" Listening TCP port ")) << daemon->Out() << daemon->Err();
    std::smatch m;
    const std::string out = daemon->Out();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(" Listening TCP port ([0-9]+)\r?\n"))) << out;
    port = static_cast<std::uint16_t>(std::stoi(m[1]));
  }

  // A connection to the daemon from the local address `from`.
  std::unique_ptr<asio::ip::tcp::socket> Connect(const std::string& from = "127.0.0.1") {
    auto s = std::make_unique<asio::ip::tcp::socket>(io);
    s->open(asio::ip::tcp::v4());
    s->bind({asio::ip::make_address(from), 0});
    s->connect({asio::ip::make_address("127.0.0.1"), port});
    return s;
  }
  static void Send(asio::ip::tcp::socket& s, const std::string& bytes) {
    std::error_code ignored;
    asio::write(s, asio::buffer(bytes), ignored);
  }
  // True once the daemon has closed the connection (end of stream or reset).
  static bool ClosedByDaemon(asio::ip::tcp::socket& s, std::chrono::milliseconds within = 5s) {
    s.non_blocking(true);
    return WaitUntil(
        [&] {
          char byte;
          std::error_code ec;
          s.read_some(asio::buffer(&byte, 1), ec);
          return ec && ec != asio::error::would_block;
        },
        within);
  }

  // Waits until the log holds every text; whether it did.
  bool WaitLog(const std::vector<std::string>& texts, std::chrono::milliseconds within = 10s) {
    return WaitUntil(
        [&] {
          log = ReadFile(dir / "all.log");
          for (const auto& t : texts)
            if (log.find(t) == std::string::npos) return false;
          return true;
        },
        within);
  }

  TempDir dir;
  std::unique_ptr<Child> daemon;
  std::uint16_t port = 0;
  asio::io_context io;
  std::string log;
};

// 1 000 connections (the table's size) that each send a byte a second hold
// every place; a new sender still gets in at once, because the connection
// idle longest gives way. One address for all, with the per-address bound
// lifted, so that only the full table is at work.
TEST_F(TcpGuardsE2E, slow_senders_holding_every_connection_do_not_lock_new_senders_out) {
  Start({"--max-tcp-per-host", "0"});
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> slow;
  for (int i = 0; i < 1000; ++i) slow.push_back(Connect());
  const std::string frame = "<13>slow sender that never ends its message";
  std::size_t sent = 0;
  auto trickle = [&] {
    for (auto& s : slow) Send(*s, frame.substr(sent % frame.size(), 1));
    ++sent;
  };
  for (int second = 0; second < 3; ++second) {
    trickle();
    std::this_thread::sleep_for(1s);
  }

  std::vector<std::unique_ptr<asio::ip::tcp::socket>> fresh;
  std::vector<std::string> texts;
  for (int i = 1; i <= 5; ++i) {
    texts.push_back("new sender " + std::to_string(i) + " got in");
    fresh.push_back(Connect());
    Send(*fresh.back(), "<13>test: " + texts.back() + "\n");
  }
  const auto start = std::chrono::steady_clock::now();
  bool all = false;
  while (!all && std::chrono::steady_clock::now() - start < 2s) {
    all = WaitLog(texts, 1s);
    trickle();
  }
  EXPECT_TRUE(all) << "not every new sender was logged within 2 s";
  EXPECT_TRUE(WaitLog({"to make room for a new one: 1000 connections were open and it was idle longest (1 so far)"}))
      << log;
}

// Without -r a connection from another address is closed before a byte is
// read; one address may hold --max-tcp-per-host connections; each kind is
// logged once, with its count, within the minute.
TEST_F(TcpGuardsE2E, closes_other_hosts_without_r_and_connections_beyond_the_per_address_bound) {
  Start({"--max-tcp-per-host", "2"});
  auto remote = Connect("127.0.0.2");
  Send(*remote, "<13>test: from another host\n");
  EXPECT_TRUE(ClosedByDaemon(*remote));
  auto remote_again = Connect("127.0.0.2");
  EXPECT_TRUE(ClosedByDaemon(*remote_again));

  auto first = Connect();
  auto second = Connect();
  Send(*first, "<13>test: first holds a place\n");
  Send(*second, "<13>test: second holds a place\n");
  ASSERT_TRUE(WaitLog({"first holds a place", "second holds a place"})) << log;
  auto third = Connect();
  Send(*third, "<13>test: third is one too many\n");
  EXPECT_TRUE(ClosedByDaemon(*third));
  first->close();
  std::unique_ptr<asio::ip::tcp::socket> fourth;
  ASSERT_TRUE(WaitUntil([&] {
    // The daemon sees the first one's end after a moment: until then, the
    // fourth is one too many as well.
    fourth = Connect();
    Send(*fourth, "<13>test: fourth takes the freed place\n");
    return WaitLog({"fourth takes the freed place"}, 300ms);
  }));

  EXPECT_TRUE(WaitLog({"TCP connection from 127.0.0.2 closed: remote messages are not accepted (-r) (1 so far)",
                       "TCP connection from 127.0.0.1 closed: 2 connections from this address are open already "
                       "(--max-tcp-per-host) (1 so far)"}))
      << log;
  EXPECT_EQ(log.find("from another host"), std::string::npos) << log;
  EXPECT_EQ(log.find("third is one too many"), std::string::npos) << log;
  EXPECT_EQ(log.find("remote messages are not accepted (-r) (2 so far)"), std::string::npos)
      << "one report a minute: " << log;
}

// A message begun must end within the frame deadline (shortened by the test
// hook), even while its bytes keep trickling in; what arrived is logged.
TEST_F(TcpGuardsE2E, closes_a_connection_whose_message_is_not_ended_in_time) {
  SetEnv("HVSYSLOGD_TEST_TCP_FRAME_MS", "500");
  Start();
  UnsetEnv("HVSYSLOGD_TEST_TCP_FRAME_MS");
  auto slow = Connect();
  auto steady = Connect();
  const auto start = std::chrono::steady_clock::now();
  Send(*slow, "<13>test: begun and never ended");
  bool closed = false;
  for (int i = 0; i < 30 && !closed; ++i) {
    Send(*slow, ".");
    Send(*steady, "<13>test: steady " + std::to_string(i) + "\n");
    closed = ClosedByDaemon(*slow, 100ms);
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  EXPECT_TRUE(WaitLog({"begun and never ended", "a message begun was not ended within 500 ms (1 so far)"})) << log;
  Send(*steady, "<13>test: steady still open\n");
  EXPECT_TRUE(WaitLog({"steady still open"})) << log;
}

}  // namespace
}  // namespace hv::test
