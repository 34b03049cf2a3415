// The real hvsyslogd and --max-message-size: messages up to the size are
// logged and forwarded whole on UDP, TCP and the local socket; a longer one
// is cut at the size, on a character boundary, and the cut is reported.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "network/listening_daemon.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/udp_peer.h"

namespace hv::test {
namespace {

using namespace std::chrono_literals;

enum class Transport { kUdp, kTcp, kLocal };

// "<13>Dec 17 10:00:00 host app: TAG..." of exactly `size` bytes, filled
// with a pattern so that any cut point shows.
std::string Message(const std::string& tag, std::size_t size) {
  // The text before the tag takes 30 bytes. A size smaller than the prefix with its tag is not
  // kept: the prefix comes back whole. All bytes are ASCII, so any cut falls on a character
  // boundary.
  std::string message = "<13>Dec 17 10:00:00 host app: " + tag + " ";
  for (std::size_t i = 0; message.size() < size; ++i) message += "0123456789abcdefghijklmnopqrstuvwxyz"[i % 36];
  return message;
}

// The end of the logged line for `message` kept to `limit` bytes: the text
// from the tag on, then the line end.
std::string LoggedEnd(const std::string& message, std::size_t limit) {
  // The limit counts from the "<" of the priority, not from the tag. "app: " stands at offset 25,
  // so a limit of 1024 gives 999 bytes and the line end. The limit must not be below that offset,
  // or the subtraction wraps around. The line end pins the cut: one byte more or less in the log
  // and the text is not found.
  const std::size_t at = message.find("app: ");
  return message.substr(at, std::min(limit, message.size()) - at) + "\n";
}

class MessageSizeE2E : public ListeningDaemon {
 protected:
  // The calls block and throw on failure, so the io_context never has to run. Each message has a
  // socket of its own, closed on return.
  void Send(Transport transport, const std::string& message) {
    asio::io_context io;
    if (transport == Transport::kUdp) {
      UdpPeer().SendTo(message, Port(udp_port));
    } else if (transport == Transport::kTcp) {
      asio::ip::tcp::socket tcp(io);
      tcp.connect({asio::ip::make_address("127.0.0.1"), Port(tcp_port)});
      // On a stream the newline ends the message; it is not part of the size under test.
      asio::write(tcp, asio::buffer(message + "\n"));
    } else {
      asio::local::datagram_protocol::socket local(io);
      local.open();
      local.send_to(asio::buffer(message), asio::local::datagram_protocol::endpoint(socket_path));
    }
  }

  // Throws on an empty text, so Start must have learned the ports first.
  static std::uint16_t Port(const std::string& text) { return static_cast<std::uint16_t>(std::stoi(text)); }
};

TEST_F(MessageSizeE2E, keeps_a_7000_byte_message_whole_on_udp_tcp_and_the_local_socket) {
  Start();
  const std::vector<std::string> messages = {Message("over-udp", 7000), Message("over-tcp", 7000),
                                             Message("over-local", 7000)};
  Send(Transport::kUdp, messages[0]);
  Send(Transport::kTcp, messages[1]);
  Send(Transport::kLocal, messages[2]);
  std::vector<std::string> ends;
  for (const std::string& message : messages) ends.push_back(LoggedEnd(message, message.size()));
  // WaitLog returns what it last read even when its time runs out, so the texts are checked again
  // below.
  const std::string log = WaitLog(ends);
  for (const std::string& end : ends) EXPECT_NE(log.find(end), std::string::npos) << end.substr(0, 20);
  EXPECT_EQ(log.find("bytes cut"), std::string::npos) << log.substr(0, 300);
}

TEST_F(MessageSizeE2E, cuts_a_longer_message_at_the_default_8192_bytes_and_reports_it) {
  struct Row {
    Transport transport;
    std::size_t size;
    const char* sender;
  };
  // A UDP datagram over IPv4 carries at most 65507 bytes, hence the smaller size in the first row.
  const Row rows[] = {
      {Transport::kUdp, 65000, "127.0.0.1"},
      {Transport::kTcp, 70000, "127.0.0.1"},
      {Transport::kLocal, 70000, "local"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.sender) + ", " + std::to_string(row.size) + " bytes");
    Start();
    const std::string message = Message("long", row.size);
    Send(row.transport, message);
    const std::string report = std::string("message from ") + row.sender + " longer than 8192 bytes cut (1 so far)";
    const std::string log = WaitLog({LoggedEnd(message, 8192), report});
    EXPECT_NE(log.find(LoggedEnd(message, 8192)), std::string::npos) << log.size();
    EXPECT_NE(log.find(report), std::string::npos) << log.substr(log.size() > 300 ? log.size() - 300 : 0);
    daemon.reset();  // a daemon of its own for each, whose count starts at 0
    // The first 8192 bytes are the same in every row, and UDP and TCP share the sender in the
    // report: an old log would satisfy the next row's wait at once.
    std::filesystem::remove(dir / "all.log");
  }
}

TEST_F(MessageSizeE2E, max_message_size_1024_cuts_at_1024_bytes_exactly_and_never_inside_a_character) {
  Start({"--max-message-size", "1024"});
  // The accented message below is 1023 bytes, the two bytes of "é", then filler whose first 40
  // bytes are dropped so that no second header stands in the middle.
  const std::string plain = Message("plain", 7000);
  // "é" takes bytes 1024 and 1025 (1-based): the cut falls before it.
  std::string accented = Message("accented", 1023) + "\xC3\xA9" + Message("", 3000).substr(40);
  Send(Transport::kTcp, plain);
  Send(Transport::kUdp, accented);
  const std::string report = "message from 127.0.0.1 longer than 1024 bytes cut (1 so far)";
  const std::string log = WaitLog({LoggedEnd(plain, 1024), LoggedEnd(accented, 1023), report});
  EXPECT_NE(log.find(report), std::string::npos) << log;
  EXPECT_NE(log.find(LoggedEnd(plain, 1024)), std::string::npos) << log;
  // Had the first byte of "é" been kept, it would stand between byte 1023 and the line end, and
  // this text would not be found.
  EXPECT_NE(log.find(LoggedEnd(accented, 1023)), std::string::npos) << log;
}

TEST_F(MessageSizeE2E, refuses_a_size_outside_480_to_65536_naming_the_value) {
  WriteFile(dir / "syslog.conf", "*.*\t" + (dir / "all.log") + "\n");
  // 479 and 65537 lie one step outside the range; the loop further down takes its two ends, which
  // are allowed.
  for (const char* value : {"479", "65537", "abc", ""}) {
    SCOPED_TRACE(value);
    RunOptions options;
    options.cwd = dir.Path().string();
    RunResult r = hv::test::Run(HV_SYSLOGD_PATH, {"--max-message-size", value, "--check"}, options);
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_NE(r.out.find("--max-message-size: \"" + std::string(value) + "\""), std::string::npos) << r.out;
  }
  for (const char* value : {"480", "65536"}) {
    SCOPED_TRACE(value);
    RunOptions options;
    options.cwd = dir.Path().string();
    RunResult r = hv::test::Run(HV_SYSLOGD_PATH, {"--max-message-size", value, "--check"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
}

TEST_F(MessageSizeE2E, a_tcp_forwarded_copy_of_a_7000_byte_message_arrives_whole) {
  Start();  // the receiver
  // Written after Start, because it needs the receiver's port. The relay has no file rule, so a
  // line in all.log can only have come through the receiver.
  WriteFile(dir / "relay.conf", "*.*\t@@127.0.0.1:" + tcp_port + "\n");
  Child relay(HV_SYSLOGD_PATH, {"-h", "-f", "relay.conf", "--tcp", "127.0.0.1:0"}, dir.Path().string());
  ASSERT_TRUE(relay.WaitForOutput(" Listening TCP port ", 20s)) << relay.Out() << relay.Err();
  // The output may be read in the middle of the number; waiting for the line end makes sure that
  // the port is complete.
  ASSERT_TRUE(WaitUntil([&] { return std::regex_search(relay.Out(), std::regex("TCP port [0-9]+\r?\n")); }));
  std::smatch m;
  const std::string out = relay.Out();
  std::regex_search(out, m, std::regex("TCP port ([0-9]+)"));
  // From here Send reaches the relay, while WaitLog still reads the receiver's log.
  tcp_port = m[1];
  const std::string message = Message("relayed", 7000);
  Send(Transport::kTcp, message);
  const std::string end = LoggedEnd(message, message.size());
  const std::string log = WaitLog({end});
  EXPECT_NE(log.find(end), std::string::npos) << log.substr(0, 300);
}

}  // namespace
}  // namespace hv::test
