// A TCP forwarding target that stays down longer than its queue holds: the
// oldest messages make room for the newest (the queue is bounded in records
// and in bytes), the loss is reported at most once a minute and the reports
// add up to what never arrived; a target that closes every connection at
// once makes a couple of report lines, not one per connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "daemon_fixture.h"

namespace hv::test {
namespace {

using namespace std::chrono_literals;

// A TCP port on 127.0.0.1 that is bound but refuses connections until
// Listen(), so the port cannot be taken meanwhile. Accepts one connection
// and keeps what it reads.
class TcpTarget {
 public:
  TcpTarget() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size), 0);
    port_ = ntohs(address.sin_port);
    ::fcntl(listener_, F_SETFL, O_NONBLOCK);
  }
  ~TcpTarget() {
    if (connection_ >= 0) ::close(connection_);
    ::close(listener_);
  }
  std::uint16_t Port() const { return port_; }
  void Listen() { EXPECT_EQ(::listen(listener_, 1), 0); }

  // Takes every connection that waits and closes it at once.
  void AcceptAndClose() {
    for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) ::close(fd);
  }

  // Takes the connection and what has arrived on it; never blocks.
  const std::string& Read() {
    if (connection_ < 0) connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
    char buffer[4096];
    ssize_t n;
    while (connection_ >= 0 && (n = ::recv(connection_, buffer, sizeof buffer, 0)) > 0) bytes_.append(buffer, n);
    return bytes_;
  }

 private:
  int listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int connection_ = -1;
  std::uint16_t port_ = 0;
  std::string bytes_;
};

// The numbers of "n=N." in the text, in order.
std::vector<int> Numbers(const std::string& text) {
  static const std::regex number("n=([0-9]+)\\.");
  std::vector<int> numbers;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
    numbers.push_back(std::stoi((*it)[1]));
  return numbers;
}

// Sums the counts of "N oldest messages dropped since the last report".
std::uint64_t DroppedInReports(const std::string& log) {
  static const std::regex count("([0-9]+) oldest messages dropped since the last report");
  std::uint64_t sum = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), count); it != std::sregex_iterator(); ++it)
    sum += std::stoull((*it)[1]);
  return sum;
}

class TcpForwardQueueTest : public DaemonTest {
 protected:
  // Forwards to the target, with the report clock in the test's hands.
  void Start(std::size_t max_queue, std::chrono::milliseconds report_check = std::chrono::minutes(10)) {
    daemon->ReportClock = [&] { return now; };
    TcpForwarding& forwarding = daemon->TcpTargets();
    forwarding.max_queue = max_queue;
    forwarding.first_retry = 10ms;
    forwarding.longest_retry = 20ms;
    forwarding.report_check = report_check;
    daemon->ForwardEnabled = true;
    Load("syslog.* " + Path("own.log") + "\nuser.* " + Action() + "\n");
    Deliver("<13>Jan  1 09:05:03 h app: n=0.");  // the loopback sender's name is known from here on
    Settle();
  }
  std::string Action() const { return "@@127.0.0.1:" + std::to_string(target.Port()); }
  TcpSender& Sender() { return *daemon->TcpTargets().SenderFor(Action()); }

  void Send(int from, int to, const std::string& padding = "") {
    for (int i = from; i < to; ++i) Deliver("<13>Jan  1 09:05:03 h app: n=" + std::to_string(i) + "." + padding);
    // The drop notice, if any, runs as a handler of its own.
    loop.RunFor(20ms);
  }
  // The daemon's lines that contain `what`.
  std::vector<std::string> Reports(const std::string& what) {
    std::vector<std::string> reports;
    const std::string log = ReadFile(Path("own.log"));
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) {
      const std::size_t start = log.rfind("TCP forwarding to", at);
      reports.push_back(log.substr(start, log.find('\n', at) - start));
    }
    return reports;
  }
  // The daemon's "queue full" reports, from "queue full" on.
  std::vector<std::string> DropReports() {
    std::vector<std::string> reports;
    for (const std::string& line : Reports("queue full")) reports.push_back(line.substr(line.find("queue full")));
    return reports;
  }
  // Waits until the queue has drained into the target; the numbers that arrived.
  std::vector<int> Drained() {
    EXPECT_TRUE(RunLoopUntil(loop, [&] { return Sender().Connected() && Sender().Queued() == 0; }));
    loop.RunFor(50ms);
    return Numbers(target.Read());
  }

  ActionHealth::Clock::time_point now{};
  TcpTarget target;
};

TEST_F(TcpForwardQueueTest, a_full_queue_drops_the_oldest_and_reports_once_a_minute) {
  Start(5);
  Send(1, 8);   // 0, 1 and 2 dropped
  Send(8, 10);  // 3 and 4: the same minute, no report
  now += 61s;
  Send(10, 11);  // 5
  EXPECT_EQ(DropReports(),
            (std::vector<std::string>{"queue full, 3 oldest messages dropped since the last report (3 in all)",
                                      "queue full, 3 oldest messages dropped since the last report (6 in all)"}));

  target.Listen();
  EXPECT_EQ(Drained(), (std::vector<int>{6, 7, 8, 9, 10}));
}

TEST_F(TcpForwardQueueTest, the_reports_add_up_to_every_message_that_did_not_arrive) {
  Start(50, 10ms);
  // The outage begins with the first refused connection.
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return !Reports(" suspended (").empty(); }));
  // Three rounds 20 s apart: the first drops are reported at once, those
  // of the next two when their minute is up although no further drop comes.
  int sent = 1;
  auto round = [&] {
    Send(sent, sent + 700);
    sent += 700;
  };
  for (int i = 0; i < 3; ++i, now += 20s) round();
  now += 1s;
  loop.RunFor(30ms);
  EXPECT_EQ(DropReports().size(), 2u);
  // Those of a fourth round are held back until the resumed line.
  round();
  now += 19s;
  target.Listen();
  const std::vector<int> arrived = Drained();
  ASSERT_EQ(arrived.size(), 50u);
  EXPECT_EQ(arrived.back(), sent - 1);
  const std::uint64_t dropped_while_down = DroppedInReports(ReadFile(Path("own.log")));
  EXPECT_EQ(dropped_while_down, static_cast<std::uint64_t>(sent) - arrived.size());
  // The outage's line names its length and its whole loss.
  EXPECT_EQ(Reports("resumed").size(), 1u);
  EXPECT_NE(ReadFile(Path("own.log")).find("resumed after 80 s, " + std::to_string(sent - 50) +
                                           " messages lost while it was down, 50 queued"),
            std::string::npos);

  // What is dropped afterwards (the target reads no more) reaches the
  // report at the orderly end, before the minute is up.
  Send(sent, sent + 10'000);
  sent += 10'000;
  daemon->FlushForwarding(2s);
  const std::uint64_t arrived_in_all = Numbers(target.Read()).size();
  const std::uint64_t dropped_in_all = DroppedInReports(ReadFile(Path("own.log")));
  EXPECT_GT(dropped_in_all, dropped_while_down);
  EXPECT_EQ(dropped_in_all, static_cast<std::uint64_t>(sent) - arrived_in_all);
}

TEST_F(TcpForwardQueueTest, large_records_are_bounded_by_bytes_and_the_oldest_go) {
  daemon->TcpTargets().max_queue_bytes = 5000;
  Start(1000);
  const std::string padding(1000, 'x');  // four such records fit, five do not
  Send(1, 20, padding);
  EXPECT_LE(Sender().QueuedBytes(), 5000u);
  EXPECT_EQ(Sender().Queued(), 4u);
  EXPECT_EQ(DropReports(),
            (std::vector<std::string>{"queue full, 16 oldest messages dropped since the last report (16 in all)"}));
  target.Listen();
  EXPECT_EQ(Drained(), (std::vector<int>{16, 17, 18, 19}));
}

TEST_F(TcpForwardQueueTest, a_target_that_closes_every_connection_makes_a_couple_of_lines) {
  target.Listen();
  Start(100, 10ms);
  // Hundreds of connections in two seconds, each closed at once.
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < end) {
    target.AcceptAndClose();
    loop.RunFor(2ms);
  }
  EXPECT_EQ(Reports("TCP forwarding to").size(), 2u);  // one suspend and its resume
  EXPECT_EQ(Reports(" suspended (").size(), 1u);

  // A minute on, the held-back suspends are counted in one line (the
  // target now leaves the connection open).
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return Sender().Connected(); }));
  now += 61s;
  loop.RunFor(50ms);
  const std::vector<std::string> lines = Reports("TCP forwarding to");
  ASSERT_EQ(lines.size(), 3u);
  std::smatch times;
  ASSERT_TRUE(std::regex_search(lines[2], times, std::regex("suspended ([0-9]+) times since the last report")))
      << lines[2];
  EXPECT_GE(std::stoi(times[1]), 20);
}

}  // namespace
}  // namespace hv::test
