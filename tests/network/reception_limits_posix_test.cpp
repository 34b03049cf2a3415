// The real hvsyslogd's reception limits over UDP: --rate-limit drops what a
// sender sends beyond its burst and says so, and without -r the datagrams
// of another address (127.0.0.2, which is not this host's 127.0.0.1) are
// dropped and reported. Checked by the file it writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/process.h"
#include "support/system.h"
#include "support/temp_dir.h"
#include "support/udp_peer.h"

namespace hv::test {
namespace {

using namespace std::chrono_literals;

class ReceptionLimitsE2E : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> extra) {
    WriteFile(dir / "syslog.conf", "*.*\t" + (dir / "all.log") + "\n");
    std::vector<std::string> args = {"--udp", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    daemon = std::make_unique<Child>(HV_SYSLOGD_PATH, args, dir.Path().string());
    ASSERT_TRUE(daemon->WaitForOutput(" Listening port ")) << daemon->Out() << daemon->Err();
    port = ListeningPort(daemon->Out());
    ASSERT_NE(port, 0) << daemon->Out();
  }
  // Waits until the log holds the text; the log as last read.
  std::string WaitLog(const std::string& text) {
    std::string log;
    WaitUntil(
        [&] {
          log = ReadFile(dir / "all.log");
          return log.find(text) != std::string::npos;
        },
        10s);
    return log;
  }
  static std::size_t Count(const std::string& log, const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  TempDir dir;
  std::unique_ptr<Child> daemon;
  std::uint16_t port = 0;
};

TEST_F(ReceptionLimitsE2E, drops_beyond_the_burst_and_reports_refused_remote_datagrams) {
  Start({"--rate-limit", "5/60"});
  UdpPeer local(0, "127.0.0.1");
  for (int i = 1; i <= 8; ++i) local.SendTo("<13>app: numbered " + std::to_string(i) + " end", port);
  UdpPeer other(0, "127.0.0.2");
  for (int i = 1; i <= 3; ++i) other.SendTo("<13>app: from afar " + std::to_string(i), port);
  local.SendTo("<13>app: last", port);  // dropped too: it tells the run is over
  const std::string log =
      WaitLog("message from other hosts dropped: remote reception is off (-r); the last from 127.0.0.2");
  EXPECT_NE(log.find("1 message from 127.0.0.1 dropped by the rate limit (5 in 60 s)"), std::string::npos) << log;
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(Count(log, "numbered " + std::to_string(i) + " end"), 1u) << log;
  EXPECT_EQ(Count(log, "numbered "), 5u) << log;
  EXPECT_EQ(Count(log, "from afar"), 0u) << log;
  EXPECT_EQ(Count(log, "dropped"), 2u) << log;  // the rest wait for the next minute
}

// The report clock runs 60 times fast (a minute is a second): the later
// count of a sender that falls silent after its flood is told by itself.
TEST_F(ReceptionLimitsE2E, tells_the_later_count_of_a_sender_that_falls_silent) {
  ::setenv("HVSYSLOGD_TEST_REPORT_CLOCK_SPEED", "60", 1);
  Start({"--rate-limit", "2/86400"});
  ::unsetenv("HVSYSLOGD_TEST_REPORT_CLOCK_SPEED");
  UdpPeer local(0, "127.0.0.1");
  for (int i = 1; i <= 6; ++i) local.SendTo("<13>app: flood " + std::to_string(i), port);
  const std::string log = WaitLog("3 messages from 127.0.0.1 dropped by the rate limit (2 in 86400 s)");
  EXPECT_NE(log.find("1 message from 127.0.0.1 dropped by the rate limit"), std::string::npos) << log;
  EXPECT_EQ(Count(log, "flood "), 2u) << log;
}

}  // namespace
}  // namespace hv::test
