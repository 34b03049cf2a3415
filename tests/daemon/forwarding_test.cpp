// Forwarding targets: refused ports, names resolved off the loop with the
// messages held meanwhile, no forwarding to the daemon itself, and the
// forwarded text escaped as the log files are.
#include <gtest/gtest.h>

#include "daemon_fixture.h"
#include "platform/tcp_server.h"
#include "support/udp_peer.h"

namespace hv::test {
namespace {

class ForwardingTest : public DaemonTest {
 protected:
  void Receive(const std::string& text) {
    Deliver("<13>Jan  1 09:05:03 h app: " + text);
    Settle();
  }
};

TEST_F(ForwardingTest, a_port_outside_the_udp_range_is_refused_naming_the_rule) {
  for (const char* port : {"70050", "-1", "0", "65536"}) {
    SCOPED_TRACE(port);
    const std::string rule = std::string("*.* @host.example:") + port;
    try {
      Load(rule + "\n");
      ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("\"" + rule + "\""), std::string::npos) << e.what();
    }
  }
  for (const char* port : {"1", "65535", "x"}) {  // "x" is no number: 514
    SCOPED_TRACE(port);
    EXPECT_NO_THROW(Load(std::string("*.* @192.0.2.1:") + port + "\n"));
  }
}

TEST_F(ForwardingTest, messages_wait_for_the_targets_name_and_go_out_in_order) {
  UdpPeer peer;
  names.addresses["slow.example"] = "127.0.0.1";
  names.held = {"slow.example"};
  daemon->ForwardEnabled = true;
  Load("*.* " + Path("all.log") + "\n*.* @slow.example:" + std::to_string(peer.Port()) + "\n");
  Receive("one");
  Receive("two");
  // The file rule is not held up by the forwarding rule.
  EXPECT_NE(ReadFile(Path("all.log")).find("two"), std::string::npos);
  EXPECT_FALSE(peer.Receive(std::chrono::milliseconds(100)));

  names.Release();
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return daemon->UnsettledTargets() == 0; }));
  Receive("three");
  for (const char* text : {"one", "two", "three"}) {
    std::optional<Datagram> got = peer.Receive();
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(got->data.substr(got->data.size() - std::string(text).size()), text);
  }
}

TEST_F(ForwardingTest, a_full_queue_for_an_unknown_target_drops_the_oldest_and_counts_them) {
  UdpPeer peer;
  names.addresses["slow.example"] = "127.0.0.1";
  names.held = {"slow.example"};
  daemon->ForwardEnabled = true;
  const std::string port = std::to_string(peer.Port());
  Load("syslog.* " + Path("own.log") + "\nuser.* @slow.example:" + port + "\n");
  const std::size_t extra = 3;
  for (std::size_t i = 0; i < ForwardTarget::kMaxHeld + extra; ++i)
    Deliver("<13>Jan  1 09:05:03 h app: n=" + std::to_string(i));
  Settle();

  names.Release();
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return daemon->UnsettledTargets() == 0; }));
  // The oldest went: the first datagram out is the first one kept. (The
  // peer's socket buffer may not take all that were kept, but it takes the
  // first of them.)
  std::optional<Datagram> first = peer.Receive();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->data.ends_with("app: n=" + std::to_string(extra))) << first->data;
  EXPECT_NE(ReadFile(Path("own.log"))
                .find("forwarding to slow.example:" + port + ": " + std::to_string(extra) +
                      " messages dropped while its address was unknown"),
            std::string::npos)
      << ReadFile(Path("own.log"));
}

TEST_F(ForwardingTest, dotted_targets_with_leading_zeros_are_read_as_decimal) {
  UdpPeer peer;
  daemon->ForwardEnabled = true;
  Load("*.* @127.000.000.001:" + std::to_string(peer.Port()) + "\n*.* @127.0.0.01:" + std::to_string(peer.Port()) +
       "\n");
  loop.RunFor(std::chrono::milliseconds(50));
  Receive("zeros");
  for (int rule = 0; rule < 2; ++rule) {
    std::optional<Datagram> got = peer.Receive();
    ASSERT_TRUE(got) << rule;
    EXPECT_EQ(got->data.substr(got->data.size() - 5), "zeros");
  }
}

TEST_F(ForwardingTest, a_target_that_is_the_daemon_itself_is_not_carried_out) {
  UdpPeer peer;
  daemon->syslogd.SetDefaultPort(peer.Port());  // the daemon "listens" where the peer is
  daemon->ForwardEnabled = true;
  Load("*.* " + Path("all.log") + "\n*.* @127.0.0.1:" + std::to_string(peer.Port()) + "\n");
  loop.RunFor(std::chrono::milliseconds(50));
  Receive("hello");
  EXPECT_FALSE(peer.Receive(std::chrono::milliseconds(200)));
  const std::string log = ReadFile(Path("all.log"));
  EXPECT_NE(log.find("forwarding rule \"*.* @127.0.0.1:" + std::to_string(peer.Port()) + "\" points at this daemon"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("hello"), std::string::npos);
}

// The count of non-overlapping occurrences of what in text.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// A "@@" rule that names one of the daemon's own TCP listeners would send
// every message back to the daemon without end.
TEST_F(ForwardingTest, a_tcp_target_that_is_the_daemons_own_listener_is_not_carried_out) {
  struct Case {
    const char* listener;  // the --tcp address
    const char* target;    // the host of the "@@" rule
    const char* endpoint;  // the address the warning names
  };
  for (const Case& row : {Case{"127.0.0.1", "127.0.0.1", "127.0.0.1"}, Case{"0.0.0.0", "127.0.0.1", "127.0.0.1"},
                          Case{"127.0.0.1", "127.0.0.01", "127.0.0.1"}}) {
    SCOPED_TRACE(std::string(row.listener) + " <- " + row.target);
    SetUp();  // a daemon of its own for each row
    daemon->OtherListeners().Open({ListenerSpec{ListenerSpec::Transport::kTcp, row.listener, 0}});
    const std::string port = std::to_string(daemon->OtherListeners().TcpServers().front()->Port());
    const std::string log_name = std::string("all-") + row.target + "-" + row.listener + ".log";
    daemon->ForwardEnabled = true;
    Load("*.* " + Path(log_name) + "\n*.* @@" + row.target + ":" + port + "\n");
    // Two messages in turn: a copy that came back would not be a repeat.
    Receive("first");
    Receive("second");
    loop.RunFor(std::chrono::milliseconds(300));

    const std::string log = ReadFile(Path(log_name));
    EXPECT_EQ(Count(log, "app: first"), 1u) << log;
    EXPECT_EQ(Count(log, "app: second"), 1u) << log;
    EXPECT_EQ(Count(log, "forwarding rule \"*.* @@" + std::string(row.target) + ":" + port +
                             "\" points at this daemon (" + row.endpoint + ":" + port + "); it is not carried out"),
              1u)
        << log;
    EXPECT_EQ(daemon->TcpTargets().Flush(std::chrono::milliseconds(0)), 0u);
    daemon->OtherListeners().Close();
  }
}

// A TCP peer on the test's loop that keeps the bytes of every connection.
class TcpPeer {
 public:
  explicit TcpPeer(EventLoop& loop) : server_("127.0.0.1", 0, loop) {
    server_.OnConnect = [this](const std::string&, std::uint16_t) { return std::make_unique<Reader>(bytes); };
    server_.Open();
  }
  std::uint16_t Port() const { return server_.Port(); }
  std::string bytes;

 private:
  struct Reader : TcpServer::Connection {
    explicit Reader(std::string& to) : bytes(to) {}
    void OnData(std::string_view data) override { bytes.append(data); }
    void OnClose() override {}
    std::string& bytes;
  };
  TcpServer server_;
};

TEST_F(ForwardingTest, forwarded_copies_carry_control_bytes_escaped_as_the_files_do) {
  struct Case {
    std::string received;
    std::string forwarded_end;  // what the copy ends with
  };
  const std::string sd = "<165>1 2003-08-24T05:14:15.000003-07:00 192.0.2.1 myproc 8710 - ";
  const std::vector<Case> cases{
      {"<13>Jan  1 09:05:03 h app: a\nforged line", " localhost app: a#012forged line"},
      {"<13>Jan  1 09:05:03 h app: b\rc", " localhost app: b#015c"},
      {"<13>Jan  1 09:05:03 h app: \x1b[31mred", " localhost app: #033[31mred"},
      {"<13>Jan  1 09:05:03 h app: bell\x07", " localhost app: bell#007"},
      {std::string("<13>Jan  1 09:05:03 h app: nul\0x", 32), " localhost app: nul#000x"},
      {"<13>Jan  1 09:05:03 h app: del\x7fx", " localhost app: del#177x"},
      {"<13>Jan  1 09:05:03 h app: tab\tkept", " localhost app: tab\tkept"},
      {sd + "[a@1 b=\"x\ny\"] hello", " localhost myproc[8710]: [a@1 b=\"x#012y\"] hello"},
  };
  UdpPeer udp;
  TcpPeer tcp(loop);
  daemon->ForwardEnabled = true;
  Load("*.* @127.0.0.1:" + std::to_string(udp.Port()) + "\n*.* @@127.0.0.1:" + std::to_string(tcp.Port()) + "\n");
  loop.RunFor(std::chrono::milliseconds(50));
  std::string expected_tcp;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.forwarded_end);
    Deliver(row.received);
    Settle();
    std::optional<Datagram> got = udp.Receive();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->data.ends_with(row.forwarded_end)) << got->data;
    EXPECT_EQ(got->data.find_first_of(std::string("\n\r\x1b\x07\x7f\0", 6)), std::string::npos) << got->data;
    expected_tcp += row.forwarded_end;
  }
  // Each TCP frame ends with the copy's text; the frames hold no raw control byte but TAB.
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return tcp.bytes.ends_with(cases.back().forwarded_end); })) << tcp.bytes;
  for (const Case& row : cases) EXPECT_NE(tcp.bytes.find(row.forwarded_end), std::string::npos) << row.forwarded_end;
  EXPECT_EQ(tcp.bytes.find_first_of(std::string("\n\r\x1b\x07\x7f\0", 6)), std::string::npos) << tcp.bytes;
}

TEST_F(ForwardingTest, an_escaped_copy_is_cut_to_1024_bytes_never_inside_an_escape_or_a_character) {
  UdpPeer udp;
  daemon->SetMaxMessageSize(1024);  // --max-message-size 1024: the classic cut
  daemon->ForwardEnabled = true;
  Load("*.* @127.0.0.1:" + std::to_string(udp.Port()) + "\n");
  loop.RunFor(std::chrono::milliseconds(50));
  Receive("probe");
  std::optional<Datagram> probe = udp.Receive();
  ASSERT_TRUE(probe);
  const std::size_t head = probe->data.find("app: ") + 5;  // the bytes before the text
  const std::size_t room = 1024 - head;

  struct Case {
    std::string text;
    std::string sent;  // what of the text the copy carries
  };
  const std::vector<Case> cases{
      // Two bytes left when the line feed comes: its escape does not fit.
      {std::string(room - 2, 'x') + "\n\n" + std::string(40, 'y'), std::string(room - 2, 'x')},
      // The escape moves "\xc3\xa9" across the limit: cut before it.
      {"\n" + std::string(room - 5, 'x') + "\xc3\xa9z", "#012" + std::string(room - 5, 'x')},
  };
  for (const Case& row : cases) {
    Receive(row.text);
    std::optional<Datagram> got = udp.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->data.substr(head), row.sent);
  }
}

TEST(TcpForwardTarget, the_tls_form_names_its_host_and_defaults_to_port_6514) {
  struct Case {
    const char* action;
    bool parsed;
    bool tls;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"@@tls://loghost", true, true, "loghost", 6514},
      {"@@tls://loghost:7000", true, true, "loghost", 7000},
      {"@@tls://[::1]:7000", true, true, "::1", 7000},
      {"@@tls://loghost:x", true, true, "loghost", 6514},
      {"@@loghost", true, false, "loghost", 514},
      {"@@tls:514", true, false, "tls", 514},  // a host named "tls" stays plain TCP
      {"@@tls://", false, true, "", 0},
  };
  for (const Case& c : cases) {
    std::string host;
    int port = 0;
    EXPECT_EQ(ParseTcpForwardTarget(c.action, host, port), c.parsed) << c.action;
    EXPECT_EQ(IsTlsForwardAction(c.action), c.tls) << c.action;
    if (!c.parsed) continue;
    EXPECT_EQ(host, c.host) << c.action;
    EXPECT_EQ(port, c.port) << c.action;
  }
}

}  // namespace
}  // namespace hv::test
