// The system-free parts of the throughput benchmark: target check, numbered
// datagrams, the daemons' configurations, sequence check and the reading of
// /proc texts.
#include "bench/bench_core.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace hv::bench {

namespace {

// Builds log datagrams that each carry a ten-digit number and later reads those numbers back from
// logged text, so that loss, repeats and reordering can be counted without a socket or a file.
// DatagramMaker keeps one finished template, and Make copies it and overwrites only the digits.
// SequenceOf finds them again by the same "seq=" mark and digit count, and SequenceChecker adds up
// its counts from call to call. The parsers of targets and /proc texts return an empty optional
// for input they cannot read, while the size, time text and option checks throw.
constexpr std::string_view kPrefix = "<13>";
constexpr std::string_view kTimePlaceholder = "Jan  1 00:00:00";
constexpr std::string_view kMiddle = " benchhost bench: seq=";
constexpr std::size_t kSeqDigits = 10;
constexpr std::size_t kTimeOffset = 4;  // after "<13>"
// The lengths of kPrefix, kTimePlaceholder and kMiddle, which puts the first digit at byte 41. A
// change to any of these texts must change this sum too, or Make writes its digits over other
// bytes.
constexpr std::size_t kSeqOffset = 4 + 15 + 22;
constexpr std::string_view kPadding = "abcdefghijklmnopqrstuvwxyz";

// The facilities that the one matching rule of the twenty rules leaves to
// the others.
constexpr const char* kOtherFacilities[] = {"kern",   "mail",   "daemon",   "auth",   "syslog", "lpr",    "news",
                                            "cron",   "uucp",   "authpriv", "ftp",    "local0", "local1", "local2",
                                            "local3", "local4", "local5",   "local6", "local7"};

std::optional<unsigned> ParseNumber(std::string_view text, unsigned max) {
  // Five characters are enough for 65535 and keep the value far from overflowing unsigned. Leading
  // zeros count towards the five, so "00514" gives 514 and "000514" is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the end check is what refuses
  // "80x". Signs and leading blanks fail as well.
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Target> ParseLoopbackTarget(std::string_view text, std::string& error) {
  std::string_view address = text;
  Target target;
  // Without a colon the port keeps the default of Target. Everything after the first colon must be
  // the port, so a second colon makes ParseNumber fail.
  if (std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    address = text.substr(0, colon);
    std::optional<unsigned> port = ParseNumber(text.substr(colon + 1), 65535);
    if (!port || *port == 0) {
      error = "bad port in target \"" + std::string(text) + "\"";
      return std::nullopt;
    }
    target.port = static_cast<std::uint16_t>(*port);
  }
  unsigned octets[4];
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    // The first three octets must end at a dot and the fourth runs to the end of the address. For
    // "127.0.0" the third search finds no dot, and for "127.0.0." the fourth octet is empty; both
    // are refused.
    std::size_t dot = i < 3 ? address.find('.', start) : address.size();
    std::optional<unsigned> octet =
        dot == std::string_view::npos ? std::nullopt : ParseNumber(address.substr(start, dot - start), 255);
    if (!octet || (i == 3 && address.find('.', start) != std::string_view::npos)) {
      error = "target \"" + std::string(text) + "\" is not a dotted IPv4 address";
      return std::nullopt;
    }
    octets[i] = *octet;
    start = dot + 1;
  }
  if (octets[0] != 127) {
    error = "target \"" + std::string(text) + "\" is outside 127.0.0.0/8; the load only goes to this machine";
    return std::nullopt;
  }
  target.ip = std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
              std::to_string(octets[3]);
  return target;
}

DatagramMaker::DatagramMaker(std::size_t size) {
  // The check comes before anything is built, because the header is appended whole whatever the
  // size. The minimum is 4 + 15 + 22 + 10 + 1 = 52 bytes.
  if (size < MinimumSize()) {
    throw std::invalid_argument("datagram size " + std::to_string(size) + " is below the minimum of " +
                                std::to_string(MinimumSize()) + " bytes");
  }
  template_.reserve(size);
  template_.append(kPrefix).append(kTimePlaceholder).append(kMiddle).append(kSeqDigits, '0').append(" ");
  // Fills up to exactly size bytes, starting the alphabet again after z. A size of 60 adds
  // "abcdefgh" after the blank, and 52 adds nothing.
  for (std::size_t i = 0; template_.size() < size; ++i) template_.push_back(kPadding[i % kPadding.size()]);
}

std::size_t DatagramMaker::MinimumSize() {
  return kPrefix.size() + kTimePlaceholder.size() + kMiddle.size() + kSeqDigits + 1;
}

std::string DatagramMaker::TimeText(int month, int day, int hour, int minute, int second) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[32];
  // The clamp keeps the index inside kMonths for any month. With a day, hour, minute and second of
  // at most two digits the text has exactly 15 bytes, as in "Mar  5 07:08:09", which is the length
  // SetTimeText demands.
  std::snprintf(text, sizeof text, "%s %2d %02d:%02d:%02d", kMonths[std::clamp(month, 1, 12) - 1], day, hour, minute,
                second);
  return text;
}

void DatagramMaker::SetTimeText(std::string_view time_text) {
  // A text of another length would shift everything behind it, and kSeqOffset would no longer
  // point at the digits.
  if (time_text.size() != kTimePlaceholder.size()) throw std::invalid_argument("time text must be 15 bytes");
  template_.replace(kTimeOffset, time_text.size(), time_text);
}

void DatagramMaker::Make(std::uint64_t seq, char* out) const {
  std::copy(template_.begin(), template_.end(), out);
  // Starts one past the last digit and fills backwards, so 42 becomes "0000000042". Only the
  // lowest ten decimal digits are kept: 10000000000 would be written as ten zeros. No terminating
  // null is added to out.
  char* digit = out + kSeqOffset + kSeqDigits;
  for (std::size_t i = 0; i < kSeqDigits; ++i) {
    *--digit = static_cast<char>('0' + seq % 10);
    seq /= 10;
  }
}

std::string DatagramMaker::Make(std::uint64_t seq) const {
  std::string out(template_.size(), '\0');
  Make(seq, out.data());
  return out;
}

std::string HvsyslogdConfig(const std::string& folder, bool twenty_rules) {
  // With a single rule the selector takes in all facilities, so kOtherFacilities is not used.
  if (!twenty_rules) return "*.*\t" + folder + "/messages.log\n";
  std::string text = "user.*\t" + folder + "/messages.log\n";
  for (const char* facility : kOtherFacilities)
    text += std::string(facility) + ".*\t" + folder + "/" + facility + ".log\n";
  return text;
}

std::string HvsyslogdFilterConfig(const std::string& folder) {
  std::string text;
  // Writes nomatch1 to nomatch19. Neither the datagram header nor the alphabet padding contains
  // "nomatch", so each message is compared with all these texts before the last rule takes it.
  for (int n = 1; n < 20; ++n)
    text += ":msg, contains, \"nomatch" + std::to_string(n) + "\"\t" + folder + "/nomatch" + std::to_string(n) + ".log\n";
  return text + "*.*\t" + folder + "/messages.log\n";
}

std::string RsyslogConfig(const std::string& folder, std::uint16_t port, bool one_per_batch, bool twenty_rules) {
  std::string text = "global(workDirectory=\"" + folder + "\")\n" +
                     "module(load=\"imudp\")\n"
                     "input(type=\"imudp\" address=\"127.0.0.1\" port=\"" +
                     std::to_string(port) + "\")\n";
  if (one_per_batch) text += "main_queue(queue.dequeueBatchSize=\"1\")\n";
  // Captures folder by reference and gives each rule its own omfile action. The callers pass only
  // the file name, since the folder is put in front here.
  auto rule = [&](const std::string& selector, const std::string& file) {
    return selector + " action(type=\"omfile\" file=\"" + folder + "/" + file +
           "\" template=\"RSYSLOG_TraditionalFileFormat\")\n";
  };
  if (!twenty_rules) return text + rule("*.*", "messages.log");
  text += rule("user.*", "messages.log");
  for (const char* facility : kOtherFacilities)
    text += rule(std::string(facility) + ".*", std::string(facility) + ".log");
  return text;
}

std::optional<std::uint64_t> SequenceOf(std::string_view line) {
  std::size_t at = line.find("seq=");
  if (at == std::string_view::npos) return std::nullopt;
  // substr cuts at the end of the line, so a line broken off inside the number yields fewer than
  // ten characters and is refused by the size check instead of being read as a smaller number.
  std::string_view digits = line.substr(at + 4, kSeqDigits);
  if (digits.size() != kSeqDigits) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // All ten characters must be digits: "seq=42 abcdefg" stops at the blank and gives nothing.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// One flag more than datagrams, so that a number indexes seen_ directly; index 0 stays unused
// because numbering starts at 1.
SequenceChecker::SequenceChecker(std::uint64_t sent) : sent_(sent), seen_(sent + 1, false) {}

void SequenceChecker::AddLine(std::string_view line) {
  std::optional<std::uint64_t> seq = SequenceOf(line);
  // Lines without a readable number, such as the probes of AwaitProbe, leave all counts untouched.
  if (!seq) return;
  ++stats_.lines;
  // Must come before seen_ is indexed, as a larger number would reach past its end.
  if (*seq == 0 || *seq > sent_) {
    ++stats_.outside;
    return;
  }
  if (seen_[*seq]) {
    ++stats_.duplicates;
    return;
  }
  seen_[*seq] = true;
  ++stats_.unique;
  // Only first sightings get here, so a late repeat counts as a duplicate and not as out of order.
  // The numbers 1, 3, 2, 3 give 4 lines, 3 unique, 1 out of order (the 2, below 3) and 1
  // duplicate.
  if (*seq < highest_) ++stats_.out_of_order;
  highest_ = std::max(highest_, *seq);
}

// The end of the text also ends a line, so a file fed in pieces must be cut at line ends; a number
// split between two calls would be lost.
void SequenceChecker::AddText(std::string_view text) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    AddLine(text.substr(0, end));
    // Steps over the line end too. The min is for a last line without one, where end + 1 would
    // exceed what is left.
    text.remove_prefix(std::min(text.size(), end + 1));
  }
}

double SequenceChecker::LossPercent() const {
  if (sent_ == 0) return 0.0;
  // The subtraction cannot wrap, because unique grows at most once for each number from 1 to
  // sent_. With 200 sent and 150 unique the loss is 25.0.
  return 100.0 * static_cast<double>(sent_ - stats_.unique) / static_cast<double>(sent_);
}

std::optional<double> CpuSecondsFromStat(std::string_view stat_text, long clock_ticks_per_second) {
  // "pid (comm) state ppid ...": comm may hold ") ", so the fields start
  // after the last ')'. utime and stime are fields 14 and 15, that is the
  // 12th and 13th after the state.
  std::size_t close = stat_text.rfind(')');
  if (close == std::string_view::npos || clock_ticks_per_second <= 0) return std::nullopt;
  std::string_view rest = stat_text.substr(close + 1);
  std::vector<std::string_view> fields;
  // Stops after the 13 fields needed; a text that runs out earlier gives nothing.
  while (fields.size() < 13) {
    std::size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(begin);
    std::size_t end = std::min(rest.find(' '), rest.size());
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  unsigned long long utime = 0, stime = 0;
  auto read = [](std::string_view f, unsigned long long& v) {
    auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    return ec == std::errc() && end == f.data() + f.size();
  };
  // fields[0] is the state, field 3 of the line, so field n sits at index n - 3: 14 at 11 and 15
  // at 12. With 250 and 50 ticks at 100 per second the result is 3.0.
  if (!read(fields[11], utime) || !read(fields[12], stime)) return std::nullopt;
  return static_cast<double>(utime + stime) / static_cast<double>(clock_ticks_per_second);
}

std::optional<long> KilobytesFromStatus(std::string_view status_text, std::string_view name) {
  std::size_t at = 0;
  while (at < status_text.size()) {
    std::size_t end = std::min(status_text.find('\n', at), status_text.size());
    std::string_view line = status_text.substr(at, end - at);
    at = end + 1;
    // The colon check keeps a name from matching a longer one that begins with it. The size check
    // comes first, so line[name.size()] exists when it is read.
    if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':') continue;
    line.remove_prefix(name.size() + 1);
    std::size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return std::nullopt;
    line.remove_prefix(begin);
    long value = 0;
    auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    // What follows the number must be exactly " kB", so fields in another unit or with none are
    // refused and not misread as kilobytes.
    if (ec != std::errc() || std::string_view(p, line.data() + line.size() - p) != " kB") return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> UdpCounterFromSnmp(std::string_view snmp_text, std::string_view name) {
  auto fields = [](std::string_view line) {
    std::vector<std::string_view> out;
    while (!line.empty()) {
      std::size_t begin = line.find_first_not_of(' ');
      if (begin == std::string_view::npos) break;
      line.remove_prefix(begin);
      std::size_t end = std::min(line.find(' '), line.size());
      out.push_back(line.substr(0, end));
      line.remove_prefix(end);
    }
    return out;
  };
  std::vector<std::string_view> names;
  std::size_t at = 0;
  while (at < snmp_text.size()) {
    std::size_t end = std::min(snmp_text.find('\n', at), snmp_text.size());
    std::string_view line = snmp_text.substr(at, end - at);
    at = end + 1;
    // The colon and blank belong to the match, so "UdpLite:" lines are passed over.
    if (line.substr(0, 5) != "Udp: ") continue;
    if (names.empty()) {
      names = fields(line);
      continue;
    }
    std::vector<std::string_view> values = fields(line);
    // Both lines are split the same way and matched by position; index 0 is the "Udp:" label in
    // each. With "Udp: InDatagrams NoPorts" above "Udp: 70 3", NoPorts is at index 2 and gives 3.
    for (std::size_t i = 1; i < names.size() && i < values.size(); ++i) {
      if (names[i] != name) continue;
      std::uint64_t value = 0;
      auto [p, ec] = std::from_chars(values[i].data(), values[i].data() + values[i].size(), value);
      if (ec != std::errc() || p != values[i].data() + values[i].size()) return std::nullopt;
      return value;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Takes its own copy, so the sort leaves the caller's order alone. An even count averages the
// middle two: 3, 1, 2, 10 gives 2.5. An empty list gives 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

long long NumberOption(const std::string& name, const std::string& value, long long min, long long max) {
  std::size_t used = 0;
  long long n = 0;
  try {
    n = std::stoll(value, &used);
  } catch (const std::exception&) {
    // Text that is no number or does not fit long long ends here. With used at 0 the length check
    // below fails for any value that is not empty, and an empty one has its own test.
    used = 0;
  }
  // used is how far stoll read, so "12x" stops at 2 of 3 characters and is refused.
  if (value.empty() || used != value.size() || n < min || n > max) {
    throw std::invalid_argument("bad value \"" + value + "\" for " + name + " (" + std::to_string(min) + " to " +
                                std::to_string(max) + ")");
  }
  return n;
}

}  // namespace hv::bench
