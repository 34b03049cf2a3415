// hv_loadgen: sends numbered RFC 3164 datagrams of one size to a syslog
// receiver on this machine, at a given rate or as fast as it can, in batches.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_core.h"
#include "bench/bench_os.h"

namespace {

// Sends a numbered stream of datagrams to a loopback receiver and reports how fast it went. main
// sets up the core, the timers, the datagram maker, the socket and one reusable buffer before it
// reads the clocks, so setup stays out of the measured time. Each round of the loop then waits for
// its due time if a rate was asked for, refreshes the time text, fills the buffer and sends it as
// one batch. The status is 0 when all was accepted, 1 when datagrams were refused and 2 on an
// error.
constexpr const char* kUsage =
    "usage: hv_loadgen [options]\n"
    "  --target IP[:PORT]  receiver inside 127.0.0.0/8 (default 127.0.0.1:514)\n"
    "  --count N           datagrams to send (default 100000)\n"
    "  --size BYTES        bytes of each datagram (default 100)\n"
    "  --rate N            datagrams per second, 0 = as fast as possible (default 0)\n"
    "  --batch N           datagrams per sendmmsg call (default 32)\n"
    "  --core N            pin the sender to this core (default: not pinned)\n"
    "Datagram n reads \"<13>Mmm dd hh:mm:ss benchhost bench: seq=NNNNNNNNNN \" padded to the size;\n"
    "n runs from 1 to the count. The last line gives the figures as key=value.\n";

// A rate of 0 turns pacing off, and a core of -1 leaves the sender unpinned.
struct Options {
  hv::bench::Target target{"127.0.0.1", 514};
  std::uint64_t count = 100000;
  std::size_t size = 100;
  double rate = 0;
  std::size_t batch = 32;
  int core = -1;
};

// Accepts a value only if all of it is one number in range. stoull stops at the first character
// that does not fit, so "12k" gives used = 2 against a length of 3 and is refused. It also wraps
// negatives, turning "-1" into 18446744073709551615, hence the test for the sign. Empty text needs
// its own test, because used and the length are both 0 then.
std::uint64_t NumberOption(const std::string& name, const std::string& value, std::uint64_t min, std::uint64_t max) {
  std::size_t used = 0;
  unsigned long long n = 0;
  try {
    n = std::stoull(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != value.size() || value.empty() || value[0] == '-' || n < min || n > max) {
    throw std::invalid_argument("bad value \"" + value + "\" for " + name + " (" + std::to_string(min) + " to " +
                                std::to_string(max) + ")");
  }
  return n;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (i + 1 >= argc) throw std::invalid_argument("option " + name + " needs a value");
    std::string value = argv[++i];
    if (name == "--target") {
      std::string error;
      auto target = hv::bench::ParseLoopbackTarget(value, error);
      if (!target) throw std::invalid_argument(error);
      options.target = *target;
    } else if (name == "--count") {
      // The largest number that fits the ten digits of the sequence field.
      options.count = NumberOption(name, value, 1, 9'999'999'999ULL);
    } else if (name == "--size") {
      options.size = NumberOption(name, value, hv::bench::DatagramMaker::MinimumSize(), 8192);
    } else if (name == "--rate") {
      options.rate = static_cast<double>(NumberOption(name, value, 0, 100'000'000));
    } else if (name == "--batch") {
      options.batch = NumberOption(name, value, 1, 1024);
    } else if (name == "--core") {
      options.core = static_cast<int>(NumberOption(name, value, 0, 1023));
    } else {
      throw std::invalid_argument("unknown option " + name + "\n" + kUsage);
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  try {
    Options options = ParseOptions(argc, argv);
    if (options.core >= 0) hv::bench::PinToCore(options.core);
    hv::bench::UseFineTimers();
    hv::bench::DatagramMaker maker(options.size);
    hv::bench::DatagramSender sender(options.target.ip, options.target.port);
    // Holds one batch, with datagram i at offset i * size; it is overwritten in each round.
    std::vector<char> buffer(options.batch * options.size);

    using Steady = std::chrono::steady_clock;
    using System = std::chrono::system_clock;
    // Two clocks: this one tells when the run began in calendar time, the steady one paces and
    // times it, so that setting the system's clock does not distort the rate.
    const auto wall_start = System::now();
    const auto start = Steady::now();
    // No current time equals -1, so the first round always sets the time text before a datagram is
    // made.
    std::time_t shown_second = -1;
    std::uint64_t sent = 0;
    std::uint64_t refused = 0;
    while (sent < options.count) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(options.batch, options.count - sent));
      // At 1000 per second and 32 per batch, batches are due 0, 32 and 64 ms after the start; the
      // datagrams within one go out together. A due time already past does not wait. Skipping this
      // for a rate of 0 also avoids a division by zero.
      if (options.rate > 0) {
        // An absolute schedule: a late batch is followed by early ones, so the
        // average rate holds even when one sleep oversleeps.
        auto due = start + std::chrono::duration_cast<Steady::duration>(
                               std::chrono::duration<double>(static_cast<double>(sent) / options.rate));
        std::this_thread::sleep_until(due);
      }
      // Looked up once per batch, so a batch carries one time throughout, and the text is rebuilt
      // only when the second changes.
      std::time_t now = System::to_time_t(System::now());
      if (now != shown_second) {
        maker.SetTimeText(hv::bench::LocalTimeText(now));
        shown_second = now;
      }
      for (std::size_t i = 0; i < n; ++i) maker.Make(sent + i + 1, buffer.data() + i * options.size);
      // Send returns how many datagrams were refused. Their numbers are not used again, so they
      // are missing from what the receiver gets.
      refused += sender.Send(buffer.data(), options.size, n);
      sent += n;
    }
    const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
    const double achieved = seconds > 0 ? static_cast<double>(sent) / seconds : 0.0;
    // Seconds since the Unix epoch, which can be compared with times taken by other programs,
    // unlike the steady clock's.
    const double start_epoch = std::chrono::duration<double>(wall_start.time_since_epoch()).count();

    std::printf("hv_loadgen: sent %llu datagrams of %zu bytes to %s:%u in %.3f s: %.0f msgs/s (asked: %s)\n",
                static_cast<unsigned long long>(sent - refused), options.size, options.target.ip.c_str(),
                options.target.port, seconds, achieved,
                options.rate > 0 ? (std::to_string(static_cast<long long>(options.rate)) + "/s").c_str()
                                 : "as fast as possible");
    if (refused > 0) {
      std::printf("hv_loadgen: %llu datagrams refused: nothing listened at the target for a while\n",
                  static_cast<unsigned long long>(refused));
    }
    // Here sent leaves out the refused datagrams, so sent and refused add up to the count asked
    // for.
    std::printf("result sent=%llu refused=%llu start=%.6f seconds=%.6f rate=%.0f\n",
                static_cast<unsigned long long>(sent - refused), static_cast<unsigned long long>(refused), start_epoch,
                seconds, achieved);
    return refused > 0 ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hv_loadgen: %s\n", e.what());
    return 2;
  }
}
