// Throughput benchmark code that needs no operating system service: the
// loopback target check, the numbered datagrams, the daemons' configurations,
// the sequence check of a written log file, /proc figures read from their
// text, and medians.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hv::bench {

struct Target {
  std::string ip;  // dotted IPv4 inside 127.0.0.0/8
  std::uint16_t port = 514;
};

// Reads "a.b.c.d" or "a.b.c.d:port". The load may only go to the loopback
// network, so anything outside 127.0.0.0/8 (and any name) is refused with a
// text that says why.
std::optional<Target> ParseLoopbackTarget(std::string_view text, std::string& error);

// Numbered RFC 3164 datagrams of one size:
// "<13>Mmm dd hh:mm:ss benchhost bench: seq=NNNNNNNNNN " padded with
// letters to the size. The sequence number makes every datagram differ, so
// a daemon that drops repeats drops none of them.
class DatagramMaker {
 public:
  // Throws std::invalid_argument when the size cannot hold the header.
  explicit DatagramMaker(std::size_t size);
  static std::size_t MinimumSize();

  // "Mmm dd hh:mm:ss" (RFC 3164 4.1.2: the day padded with a space).
  static std::string TimeText(int month, int day, int hour, int minute, int second);
  // Rewrites the time stamp of every later datagram.
  void SetTimeText(std::string_view time_text);
  // Writes datagram number seq into out (which must hold Size() bytes).
  void Make(std::uint64_t seq, char* out) const;
  std::string Make(std::uint64_t seq) const;
  std::size_t Size() const { return template_.size(); }

 private:
  std::string template_;
};

// hvsyslogd's rules ("selector<TAB>/absolute/path"): every message to
// FOLDER/messages.log; with twenty_rules user.* there and each of the 19 other
// facilities to a file of its own, which the datagrams (user.notice) never reach.
std::string HvsyslogdConfig(const std::string& folder, bool twenty_rules);
// 19 property-filter rules on the text that never match and one selector
// rule that takes every message into messages.log.
std::string HvsyslogdFilterConfig(const std::string& folder);
// rsyslog with imudp on 127.0.0.1:port and omfile in the traditional format,
// with the same files as HvsyslogdConfig. With one_per_batch the main queue
// hands over one message per batch, which makes omfile's end-of-transaction
// flush one write per line.
std::string RsyslogConfig(const std::string& folder, std::uint16_t port, bool one_per_batch, bool twenty_rules);

// The number after "seq=" in a logged line; nothing when the line has none.
std::optional<std::uint64_t> SequenceOf(std::string_view line);

// What a log file shows of a numbered run.
struct SequenceStats {
  std::uint64_t lines = 0;         // lines with a sequence number
  std::uint64_t unique = 0;        // distinct numbers among them
  std::uint64_t duplicates = 0;    // lines whose number came before
  std::uint64_t out_of_order = 0;  // lines whose number is below an earlier one
  std::uint64_t outside = 0;       // numbers outside 1..sent
};

// Checks numbered lines against a run of `sent` datagrams numbered 1..sent.
class SequenceChecker {
 public:
  explicit SequenceChecker(std::uint64_t sent);
  void AddLine(std::string_view line);
  // Feeds a whole file's text, line by line.
  void AddText(std::string_view text);
  const SequenceStats& Stats() const { return stats_; }
  // Per cent of the sent datagrams that never reached the file.
  double LossPercent() const;

 private:
  std::uint64_t sent_;
  std::uint64_t highest_ = 0;
  std::vector<bool> seen_;
  SequenceStats stats_;
};

// User plus system CPU seconds from the text of /proc/<pid>/stat; the
// command name in it may hold blanks and parentheses.
std::optional<double> CpuSecondsFromStat(std::string_view stat_text, long clock_ticks_per_second);
// A "Name:   1234 kB" field of /proc/<pid>/status, in kB.
std::optional<long> KilobytesFromStatus(std::string_view status_text, std::string_view name);

// A counter of the "Udp:" lines of /proc/net/snmp (a header line of names,
// then a line of values), such as "RcvbufErrors".
std::optional<std::uint64_t> UdpCounterFromSnmp(std::string_view snmp_text, std::string_view name);

double Median(std::vector<double> values);

// Each listed field's median over the runs whose `ok` is set; the result's
// `ok` is set when there was one.
template <typename Run>
Run MedianOfRuns(const std::vector<Run>& runs, std::initializer_list<double Run::*> fields) {
  Run median;
  for (double Run::*field : fields) {
    std::vector<double> values;
    for (const Run& run : runs) {
      if (run.ok) values.push_back(run.*field);
    }
    if (values.empty()) return median;
    median.*field = Median(std::move(values));
  }
  median.ok = true;
  return median;
}

// The whole-number value of a command-line option within [min, max]; raises
// std::invalid_argument naming the option and the range otherwise.
long long NumberOption(const std::string& name, const std::string& value, long long min, long long max);

}  // namespace hv::bench
