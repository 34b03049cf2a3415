// The benchmark's own arithmetic: which targets it accepts, the datagrams it
// sends, and how it reads a log file and /proc back.
#include "bench/bench_core.h"

#include <gtest/gtest.h>

#include <set>

namespace hv::bench {
namespace {

// Each row with a null ip must come back empty with an error that quotes the text. The other rows
// show that a missing port means 514, while a colon with no number after it, port 0 or a port
// above 65535 is refused instead of falling back to 514.
TEST(LoopbackTarget, AcceptsAddressesInsideTheLoopbackNetworkOnly) {
  struct Row {
    const char* text;
    const char* ip;  // nullptr: refused
    std::uint16_t port;
  };
  const Row rows[] = {
      {"127.0.0.1", "127.0.0.1", 514},
      {"127.1.2.3:1514", "127.1.2.3", 1514},
      {"127.255.255.254:65535", "127.255.255.254", 65535},
      {"10.0.0.1:514", nullptr, 0},
      {"128.0.0.1", nullptr, 0},
      {"0.0.0.0", nullptr, 0},
      {"192.168.1.1", nullptr, 0},
      {"localhost", nullptr, 0},
      {"::1", nullptr, 0},
      {"127.0.0", nullptr, 0},
      {"127.0.0.1.5", nullptr, 0},
      {"127.0.0.256", nullptr, 0},
      {"127.0.0.1:0", nullptr, 0},
      {"127.0.0.1:70000", nullptr, 0},
      {"127.0.0.1:", nullptr, 0},
      {"", nullptr, 0},
      {"127.0.0.-1", nullptr, 0},
  };
  for (const Row& row : rows) {
    std::string error;
    std::optional<Target> target = ParseLoopbackTarget(row.text, error);
    if (row.ip == nullptr) {
      EXPECT_FALSE(target) << row.text;
      EXPECT_NE(error.find(row.text), std::string::npos) << "the error names the target: " << error;
    } else {
      // An ASSERT, since the lines below read through the optional, which is undefined when it is
      // empty.
      ASSERT_TRUE(target) << row.text << ": " << error;
      EXPECT_EQ(target->ip, row.ip);
      EXPECT_EQ(target->port, row.port);
    }
  }
}

TEST(DatagramMaker, MakesNumberedDatagramsOfExactlyTheAskedSize) {
  // The smallest size leaves the least room after the number and 1024 is the largest that
  // hv_throughput accepts, so both ends are covered.
  for (std::size_t size : {DatagramMaker::MinimumSize(), std::size_t{100}, std::size_t{1024}}) {
    DatagramMaker maker(size);
    maker.SetTimeText(DatagramMaker::TimeText(3, 5, 1, 2, 3));
    // 4294967296 is 2 to the power of 32, one more than 32 bits hold, so a number cut to 32 bits
    // would show up as 0. It also fills all ten digits.
    std::string datagram = maker.Make(4294967296ULL);
    EXPECT_EQ(datagram.size(), size);
    EXPECT_EQ(datagram.substr(0, 52), "<13>Mar  5 01:02:03 benchhost bench: seq=4294967296 ");
    EXPECT_EQ(SequenceOf(datagram), 4294967296ULL);
    // The header takes 37 characters, so the real "seq=" starts at offset 37. A search from 42 can
    // only meet a second one.
    EXPECT_EQ(datagram.find("seq=", 42), std::string::npos) << "padding never reads as a number";
  }
}

TEST(DatagramMaker, RefusesASizeThatCannotHoldTheHeader) {
  // With the test above, which makes a datagram of exactly the minimum size, this fixes the limit
  // to the byte.
  EXPECT_THROW(DatagramMaker(DatagramMaker::MinimumSize() - 1), std::invalid_argument);
}

TEST(DatagramMaker, ConsecutiveDatagramsAlwaysDiffer) {
  DatagramMaker maker(100);
  std::set<std::string> seen;
  // The insert reports false for a text already in the set. Datagrams must differ because the
  // daemon drops a message equal to the one before.
  for (std::uint64_t seq = 1; seq <= 1000; ++seq) EXPECT_TRUE(seen.insert(maker.Make(seq)).second);
}

TEST(SequenceChecker, CountsLossDuplicatesReorderingAndStrangers) {
  // Numbers 1 to 6 are expected. The probe line and the number with an "x" in it are not counted
  // at all, which leaves eight lines: 1, 2, 4, 3, 3, 0, 99 and 6.
  SequenceChecker checker(6);
  checker.AddText(
      "Jan  1 00:00:00 localhost bench: probe 1\r\n"
      "Jan  1 00:00:00 localhost bench: seq=0000000001 abc\r\n"
      "Jan  1 00:00:00 localhost bench: seq=0000000002 abc\r\n"
      "Jan  1 00:00:00 localhost bench: seq=0000000004 abc\r\n"
      "Jan  1 00:00:00 localhost bench: seq=0000000003 abc\r\n"
      "Jan  1 00:00:00 localhost bench: seq=0000000003 abc\r\n"
      "Jan  1 00:00:00 localhost bench: seq=0000000000 abc\r\n"
      "Jan  1 00:00:00 localhost bench: seq=0000000099 abc\r\n"
      "Jan  1 00:00:00 localhost bench: seq=00000x0005 abc\r\n"
      "Jan  1 00:00:00 localhost bench: seq=0000000006");  // last line without an end
  const SequenceStats& s = checker.Stats();
  EXPECT_EQ(s.lines, 8u);
  // The five are 1, 2, 3, 4 and 6. The 3 after the 4 is out of order, its second copy counts only
  // as a duplicate, and 0 and 99 lie outside the range.
  EXPECT_EQ(s.unique, 5u);
  EXPECT_EQ(s.duplicates, 1u);
  EXPECT_EQ(s.out_of_order, 1u);
  EXPECT_EQ(s.outside, 2u);
  // Only 5 never arrived in readable form, so one of six is lost.
  EXPECT_DOUBLE_EQ(checker.LossPercent(), 100.0 / 6.0);
}

TEST(ProcTexts, ReadsCpuTimeEvenWhenTheCommandNameHoldsParentheses) {
  const std::string stat =
      "4242 (hv sys) (x) S 1 4242 4242 0 -1 4194560 100 0 0 0 250 150 0 0 20 0 1 0 12345 1000000 300 "
      "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 1 0 0 0 0 0\n";
  // The name ends at the last closing parenthesis, and fields are counted from there. User time
  // 250 and system time 150 make 400 ticks, which at 100 ticks a second is 4 seconds.
  EXPECT_EQ(CpuSecondsFromStat(stat, 100), 4.0);
  EXPECT_FALSE(CpuSecondsFromStat("4242 (cut) S 1 2 3", 100));
  EXPECT_FALSE(CpuSecondsFromStat("no parenthesis", 100));
}

TEST(ProcTexts, ReadsTheNamedKilobyteFieldOfStatus) {
  const std::string status =
      "Name:\thvsyslogd\nVmPeak:\t   20000 kB\nVmHWM:\t    4096 kB\nVmRSS:\t    3072 kB\nThreads:\t1\n";
  EXPECT_EQ(KilobytesFromStatus(status, "VmHWM"), 4096);
  EXPECT_EQ(KilobytesFromStatus(status, "VmRSS"), 3072);
  EXPECT_FALSE(KilobytesFromStatus(status, "VmSwap"));
  EXPECT_FALSE(KilobytesFromStatus(status, "Threads")) << "a field without kB is no size";
}

TEST(ProcTexts, ReadsAUdpCounterFromTheValuesLineBelowItsName) {
  const std::string snmp =
      "Ip: Forwarding DefaultTTL\nIp: 1 64\n"
      "Udp: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors SndbufErrors\n"
      "Udp: 1000 2 35 900 33 0\n"
      "UdpLite: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors SndbufErrors\n"
      "UdpLite: 0 0 0 0 7 0\n";
  // Names and values are matched by position: RcvbufErrors is the fifth name and 33 the fifth
  // value. The 7 belongs to UdpLite, whose label must not be taken for Udp.
  EXPECT_EQ(UdpCounterFromSnmp(snmp, "RcvbufErrors"), 33u);
  EXPECT_EQ(UdpCounterFromSnmp(snmp, "InDatagrams"), 1000u);
  EXPECT_FALSE(UdpCounterFromSnmp(snmp, "Udp:"));
  EXPECT_FALSE(UdpCounterFromSnmp(snmp, "NoSuchCounter"));
}

TEST(Median, TakesTheMiddleOrTheMeanOfTheTwoMiddleValues) {
  EXPECT_EQ(Median({3, 1, 2}), 2);
  EXPECT_EQ(Median({4, 1, 3, 2}), 2.5);
  EXPECT_EQ(Median({}), 0);
}

TEST(Median, OfRunsTakesEachFieldOverTheRunsThatWorkedOnly) {
  struct Run {
    bool ok = false;
    double lines = 0;
    double loss = 0;
  };
  const std::vector<Run> runs = {{true, 10, 1}, {false, 99, 99}, {true, 30, 3}, {true, 20, 5}};
  // Without the failed run the lines are 10, 20, 30 and the losses 1, 3, 5. Each field gets its
  // own median, so the result need not equal a single run: here 20 comes from the last run and 3
  // from the one before it.
  const Run m = MedianOfRuns(runs, {&Run::lines, &Run::loss});
  EXPECT_TRUE(m.ok);
  EXPECT_EQ(m.lines, 20);
  EXPECT_EQ(m.loss, 3);
  EXPECT_FALSE(MedianOfRuns(std::vector<Run>{{false, 1, 1}}, {&Run::lines}).ok);
}

}  // namespace
}  // namespace hv::bench
