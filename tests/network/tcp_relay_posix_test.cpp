// Two real daemons in a chain: the first forwards everything it takes over
// TCP ("@@") to the second. Numbered messages must arrive exactly once and in
// order while the second is paused, and forwarding must resume by itself
// when the second is ended and started again.
#include <signal.h>

#include <gtest/gtest.h>

#include <asio.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace hv::test {
namespace {

using namespace std::chrono_literals;

class TcpRelay : public ::testing::Test {
 protected:
  // The second daemon: takes TCP on `port` (0: any) and logs every message.
  void StartSecond(const std::string& port) {
    WriteFile(dir / "second.conf", "*.*\t" + (dir / "second.log") + "\n");
    second = std::make_unique<Child>(HV_SYSLOGD_PATH,
                                     std::vector<std::string>{"-f", "second.conf", "--tcp", "127.0.0.1:" + port},
                                     dir.Path().string());
    ASSERT_TRUE(second->WaitForOutput(" Listening TCP port ", 20s)) << second->Out() << second->Err();
    ASSERT_TRUE(WaitUntil([&] { return std::regex_search(second->Out(), std::regex("TCP port [0-9]+\r?\n")); }));
    std::smatch m;
    const std::string out = second->Out();
    std::regex_search(out, m, std::regex("TCP port ([0-9]+)"));
    second_port = m[1];
  }

  // The first daemon: takes TCP too, forwards everything to the second.
  void StartFirst() {
    WriteFile(dir / "first.conf", "*.*\t@@127.0.0.1:" + second_port + "\n");
    first = std::make_unique<Child>(HV_SYSLOGD_PATH,
                                    std::vector<std::string>{"-h", "-f", "first.conf", "--tcp", "127.0.0.1:0"},
                                    dir.Path().string());
    ASSERT_TRUE(first->WaitForOutput(" Listening TCP port ", 20s)) << first->Out() << first->Err();
    ASSERT_TRUE(WaitUntil([&] { return std::regex_search(first->Out(), std::regex("TCP port [0-9]+\r?\n")); }));
    std::smatch m;
    const std::string out = first->Out();
    std::regex_search(out, m, std::regex("TCP port ([0-9]+)"));
    input.connect({asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(std::stoi(m[1]))});
  }

  void SendNumbered(int from, int to) {
    std::string batch;
    for (int i = from; i < to; ++i) batch += "<14>relay: message " + std::to_string(i) + " end\n";
    asio::write(input, asio::buffer(batch));
  }

  // The numbers in the second daemon's log, in the order logged.
  std::vector<int> Logged() {
    std::vector<int> numbers;
    static const std::regex number("message ([0-9]+) end");
    const std::string log = ReadFile(dir / "second.log");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), number); it != std::sregex_iterator(); ++it)
      numbers.push_back(std::stoi((*it)[1]));
    return numbers;
  }

  bool WaitForNumber(int n, std::chrono::milliseconds timeout = 60s) {
    return WaitUntil(
        [&] {
          std::vector<int> got = Logged();
          return !got.empty() && got.back() == n;
        },
        timeout);
  }

  TempDir dir;
  std::unique_ptr<Child> first, second;
  std::string second_port;
  asio::io_context io;
  asio::ip::tcp::socket input{io};
};

TEST_F(TcpRelay, loses_and_repeats_nothing_while_the_next_hop_is_paused) {
  constexpr int kCount = 20000;
  StartSecond("0");
  StartFirst();
  SendNumbered(0, kCount / 2);
  ASSERT_TRUE(WaitForNumber(kCount / 2 - 1));
  kill(second->Pid(), SIGSTOP);
  SendNumbered(kCount / 2, kCount);
  std::this_thread::sleep_for(5s);
  kill(second->Pid(), SIGCONT);
  ASSERT_TRUE(WaitForNumber(kCount - 1));
  std::vector<int> got = Logged();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(got[i], i) << "at position " << i;
}

TEST_F(TcpRelay, resumes_by_itself_when_the_next_hop_comes_back) {
  StartSecond("0");
  StartFirst();
  SendNumbered(0, 100);
  ASSERT_TRUE(WaitForNumber(99));
  second->Stop();
  SendNumbered(100, 200);  // queued while the next hop is away
  std::this_thread::sleep_for(3s);
  StartSecond(second_port);
  SendNumbered(200, 300);
  ASSERT_TRUE(WaitForNumber(299)) << ReadFile(dir / "second.log").substr(0, 2000);
  std::vector<int> got = Logged();
  // What the ended daemon had taken but not written may be gone; nothing is
  // repeated and the order holds.
  for (std::size_t i = 1; i < got.size(); ++i) ASSERT_LT(got[i - 1], got[i]);
  EXPECT_GE(got.size(), 200u);
}

}  // namespace
}  // namespace hv::test
