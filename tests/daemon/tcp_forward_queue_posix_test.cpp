// A TCP forwarding target that stays down longer than its queue holds: the
// oldest messages make room for the newest, and the loss is reported at
// most once a minute with the count so far.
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

class TcpForwardQueueTest : public DaemonTest {
 protected:
  void Send(int from, int to) {
    for (int i = from; i < to; ++i) Deliver("<13>Jan  1 09:05:03 h app: n=" + std::to_string(i) + ".");
    // The drop notice, if any, runs as a handler of its own.
    loop.RunFor(20ms);
  }
  // The daemon's "queue full" reports.
  std::vector<std::string> DropReports() {
    std::vector<std::string> reports;
    const std::string log = ReadFile(Path("own.log"));
    for (std::size_t at = log.find("queue full"); at != std::string::npos; at = log.find("queue full", at + 1))
      reports.push_back(log.substr(at, log.find('\n', at) - at));
    return reports;
  }
};

TEST_F(TcpForwardQueueTest, a_full_queue_drops_the_oldest_and_reports_once_a_minute) {
  ActionHealth::Clock::time_point now{};
  daemon->ReportClock = [&] { return now; };
  TcpTarget target;
  TcpForwarding& forwarding = daemon->TcpTargets();
  forwarding.max_queue = 5;
  forwarding.first_retry = 10ms;
  forwarding.longest_retry = 20ms;
  daemon->ForwardEnabled = true;
  Load("syslog.* " + Path("own.log") + "\nuser.* @@127.0.0.1:" + std::to_string(target.Port()) + "\n");
  Deliver("<13>Jan  1 09:05:03 h app: n=0.");  // the loopback sender's name is known from here on
  Settle();

  Send(1, 8);   // 0, 1 and 2 dropped
  Send(8, 10);  // 3 and 4: the same minute, no report
  now += 61s;
  Send(10, 11);  // 5
  EXPECT_EQ(DropReports(), (std::vector<std::string>{"queue full, 3 oldest messages dropped so far",
                                                     "queue full, 6 oldest messages dropped so far"}));

  target.Listen();
  ASSERT_TRUE(RunLoopUntil(loop, [&] { return Numbers(target.Read()).size() >= 5; }));
  loop.RunFor(50ms);
  EXPECT_EQ(Numbers(target.Read()), (std::vector<int>{6, 7, 8, 9, 10}));
}

}  // namespace
}  // namespace hv::test
