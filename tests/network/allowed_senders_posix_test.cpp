// The real hvsyslogd with --allow, without -r: on its dual-stack UDP and TCP
// listeners (IPv4 senders arrive IPv4-mapped there) only the senders inside
// the networks are heard, loopback included; the rest are dropped, counted
// and reported once within the minute; the local socket is never affected.
// The addresses 127.0.0.2 and 127.0.0.3 exist on the loopback device.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <regex>
#include <string>
#include <vector>

#include "network/listening_daemon.h"
#include "support/process.h"

namespace hv::test {
namespace {

using namespace std::chrono_literals;

class AllowedSendersE2E : public ListeningDaemon {
 protected:
  struct Send {
    bool tcp;
    std::string from;  // the sender's own address; the daemon is reached on the loopback of its family
    std::string text;
  };

  void Deliver(const Send& send) {
    const asio::ip::address from = asio::ip::make_address(send.from);
    const asio::ip::address to = asio::ip::make_address(from.is_v6() ? "::1" : "127.0.0.1");
    const std::string message = "<13>app: " + send.text;
    std::error_code ec;
    if (send.tcp) {
      asio::ip::tcp::socket s(io);
      s.open(from.is_v6() ? asio::ip::tcp::v6() : asio::ip::tcp::v4());
      s.bind({from, 0});
      s.connect({to, static_cast<std::uint16_t>(std::stoi(tcp_port))}, ec);
      ASSERT_FALSE(ec) << send.from << ": " << ec.message();
      asio::write(s, asio::buffer(message + "\n"), ec);  // a refused connection may be closed already
      s.shutdown(asio::socket_base::shutdown_send, ec);
    } else {
      asio::ip::udp::socket s(io);
      s.open(from.is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4());
      s.bind({from, 0});
      s.send_to(asio::buffer(message), {to, static_cast<std::uint16_t>(std::stoi(udp_port))});
    }
  }

  // Sends what is to be dropped first, then what is to be heard; waits for
  // the heard texts and the report, and checks that no dropped text came.
  // Which drop the daemon meets first, a datagram or a connection, is up to
  // the order in which its sockets wake: the report names either.
  void Check(const std::vector<std::string>& allow, const std::vector<Send>& dropped, const std::vector<Send>& heard) {
    std::vector<std::string> args = {};
    for (const std::string& network : allow) args.insert(args.end(), {"--allow", network});
    Start(args);
    for (const Send& send : dropped) Deliver(send);
    for (const Send& send : heard) Deliver(send);
    RunResult local = hv::test::Run("/usr/bin/logger", {"-u", socket_path, "-d", "over the local socket"});
    EXPECT_EQ(local.exit_code, 0) << local.err;
    const std::string report = "from senders not allowed (--allow) dropped; the last from ";
    std::vector<std::string> expected = {report, "over the local socket"};
    for (const Send& send : heard) expected.push_back(send.text);
    const std::string log = WaitLog(expected);
    for (const std::string& text : expected) EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    for (const Send& send : dropped) EXPECT_EQ(log.find(send.text), std::string::npos) << send.text << "\n" << log;
    // The first drop is told at once; the rest wait for the next minute.
    std::smatch m;
    const std::regex first(R"(:1 (message|connection) from senders not allowed \(--allow\) dropped; the last from (\S+)\r?\n)");
    ASSERT_TRUE(std::regex_search(log, m, first)) << log;
    bool a_dropped_sender = false;
    for (const Send& send : dropped) a_dropped_sender |= m[2] == send.from;
    EXPECT_TRUE(a_dropped_sender) << m[0];
    EXPECT_EQ(log.find("not allowed"), log.rfind("not allowed")) << log;
  }

  asio::io_context io;
};

TEST_F(AllowedSendersE2E, hears_an_ipv4_network_on_udp_and_tcp_and_drops_loopback_and_ipv6_outside_it) {
  Check({"127.0.0.2", "2001:db8::/32"},
        {{false, "127.0.0.3", "udp from 3"},
         {false, "127.0.0.1", "udp from 1"},
         {false, "::1", "udp from ipv6 loopback"},
         {true, "127.0.0.1", "tcp from 1"},
         {true, "::1", "tcp from ipv6 loopback"}},
        {{false, "127.0.0.2", "udp from 2"}, {true, "127.0.0.2", "tcp from 2"}});
}

TEST_F(AllowedSendersE2E, hears_ipv6_loopback_and_an_ipv4_mapped_network_and_drops_the_rest) {
  Check({"::1/128", "::ffff:127.0.0.0/127"},
        {{true, "127.0.0.2", "tcp from 2"}, {false, "127.0.0.3", "udp from 3"}},
        {{false, "::1", "udp from ipv6 loopback"},
         {true, "::1", "tcp from ipv6 loopback"},
         {false, "127.0.0.1", "udp from 1"},
         {true, "127.0.0.1", "tcp from 1"}});
}

}  // namespace
}  // namespace hv::test
