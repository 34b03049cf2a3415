// hv_drain: how fast a receiver empties a full socket queue, on one core,
// with the sender out of the picture. Each receiver is started pinned to one
// core and stopped (SIGSTOP) once it logs; the datagrams are queued into its
// socket; then it is continued and timed until its file stops growing.
// hvsyslogd, rsyslog (as it ships, and with one write per message) and two C
// reference receivers run one after the other in the same invocation.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "bench/bench_core.h"
#include "bench/bench_os.h"

namespace {

using namespace std::chrono_literals;
using hv::bench::ChildProcess;

// Measures the chosen receivers by filling the socket of a stopped process and timing how long the
// resumed process takes to write everything out. main parses the options, raises the kernel's
// buffer limits, enters its network and core, then calls RunOnce for one receiver after another in
// each round and prints medians. RunOnce holds the order that makes the figures valid: probe,
// stop, queue, compare drop counters, resume, wait for the file to settle, read the figures, stop
// the child, check the sequence numbers. An exception inside a run becomes the error text of its
// RunResult and the other runs go on; one outside a run ends the program with status 2.
constexpr const char* kUsage =
    "usage: hv_drain [options]\n"
    "  --count N          datagrams queued per run (default 300000)\n"
    "  --size BYTES       bytes of each datagram (default 100)\n"
    "  --runs N           runs per receiver; the table shows medians (default 3)\n"
    "  --core N           the one core every receiver runs on (default 1)\n"
    "  --sender-core N    core of the sender and of this program (default 0)\n"
    "  --receiver NAME    hvsyslogd, hvsyslogd-20, hvsyslogd-filters, hvsyslogd-rfc3339,\n"
    "                     hvsyslogd-json, hvsyslogd-allow, hvsyslogd-http, hvsyslogd-view,\n"
    "                     hvsyslogd-rotate, rsyslog, rsyslog-1,\n"
    "                     c-line, c-batch or all\n"
    "                     (default all); may be repeated\n"
    "  --rmem BYTES       net.core.rmem_max and rmem_default while the runs last, put back after\n"
    "                     (default 1073741824: room for the whole queue)\n"
    "  --settle-ms N      the file is complete after this long without growth (default 400)\n"
    "  --hvsyslogd PATH   daemon to measure (default: the one built beside this program)\n"
    "  --reference PATH   the C reference receiver (default: the one built beside this program)\n"
    "  --rsyslogd PATH    rsyslogd, or \"none\" (default: rsyslogd when installed)\n"
    "  --shared-network   stay in the machine's network instead of a private one of our own\n"
    "  --keep             keep each run's folder\n"
    "Receivers: hvsyslogd with one rule (*.* to a file); hvsyslogd-20 with 20 file rules of which\n"
    "one matches; hvsyslogd-filters with 19 rules :msg, contains, \"nomatchN\" and one *.* rule;\n"
    "hvsyslogd-rfc3339 and hvsyslogd-json: one rule whose file has that line format;\n"
    "hvsyslogd-allow: one rule and --allow 127.0.0.0/8, which holds the sender;\n"
    "hvsyslogd-http: one rule and --http, with /metrics fetched at the start of the drain and each second;\n"
    "hvsyslogd-view: the same with a browser-like client reading the live stream of every message;\n"
    "hvsyslogd-rotate: one rule and --rotate-size 10M --rotate-compress (the lines are counted across\n"
    "the rotated files once the last one is compressed);\n"
    "rsyslog: imudp + omfile as it ships; rsyslog-1: the same with a main queue that\n"
    "hands over one message per batch (one write per message); c-line: recvmmsg and one write per\n"
    "line; c-batch: recvmmsg and one writev per batch. CPU is the receiver's time on its core\n"
    "(all its threads) from SIGCONT to the last line; lines/s from SIGCONT to the file's last\n"
    "modification. Needs root (SIGSTOP of a pinned daemon, sysctl, a private network).\n";

// Handed to rsyslog and the C receivers. Neither hvsyslogd's arguments nor the calls that make its
// config pass this port on, so changing it here does not by itself move that daemon.
constexpr std::uint16_t kPort = 514;
constexpr std::uint16_t kHttpPort = 9514;

// A Prometheus-like client of hvsyslogd-http: /metrics at once and then
// every second until it is destroyed, from this program's core.
class MetricsPoller {
 public:
  MetricsPoller() : thread_([this] { Poll(); }) {}
  // The flag is set before the join, so the wait is at most the request in progress plus one 10 ms
  // sleep.
  ~MetricsPoller() {
    stop_ = true;
    thread_.join();
  }
  int Scrapes() const { return scrapes_; }

 private:
  void Poll() {
    while (!stop_) {
      // rfind from position 0 tests the prefix alone. Other answers are not counted, which lets
      // RunOnce take a count of zero as a failed run.
      if (hv::bench::HttpGet(kHttpPort, "/metrics").rfind("HTTP/1.1 200", 0) == 0) ++scrapes_;
      // One second is cut into 100 sleeps of 10 ms so that a stop is noticed quickly. The time of
      // the request itself comes on top of the period.
      for (int i = 0; i < 100 && !stop_; ++i) std::this_thread::sleep_for(10ms);
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<int> scrapes_{0};
  // Declared last because members are initialised in this order: the flag and the counter must
  // exist before Poll starts to use them.
  std::thread thread_;
};

// A browser-like client of hvsyslogd-view: the live stream of every
// message (/api/stream), read as it comes, and /metrics each second.
class ViewClient {
 public:
  ViewClient() : stream_(kHttpPort, "/api/stream"), thread_([this] { ReadStream(); }) {}
  // The shutdown has to come before the join: ReadStream may be waiting in Read and returns only
  // when that yields 0. The poller, declared last, is then destroyed first among the members and
  // joins its own thread.
  ~ViewClient() {
    stream_.Shutdown();
    thread_.join();
  }
  bool Connected() const { return stream_.Connected(); }
  // Events taken so far (each ends with a blank line; the first is the
  // stream's "retry:" line).
  std::uint64_t Events() const { return events_; }
  int Scrapes() const { return poller_.Scrapes(); }

 private:
  void ReadStream() {
    std::vector<char> buffer(1 << 16);
    // Kept across reads, so a blank line split between two of them still counts: a read ending in
    // "\n" followed by one starting with "\n" gives one event.
    char last = 0;
    while (const std::size_t n = stream_.Read(buffer.data(), buffer.size())) {
      // Summed locally and added once per read, so the shared counter is touched once for a whole
      // buffer and not for each event.
      std::uint64_t ends = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n' && last == '\n') ++ends;
        last = buffer[i];
      }
      events_ += ends;
    }
  }
  // Opened before thread_ starts, since it is declared first; ReadStream uses it at once.
  hv::bench::HttpStreamClient stream_;
  std::atomic<std::uint64_t> events_{0};
  std::thread thread_;
  MetricsPoller poller_;
};

struct Options {
  std::uint64_t count = 300'000;
  std::size_t size = 100;
  int runs = 3;
  int core = 1;
  // -1 leaves this program unpinned.
  int sender_core = 0;
  std::vector<std::string> receivers;
  // 300,000 datagrams of 100 bytes are 30 MB of payload, but Linux charges each queued packet's
  // buffer and bookkeeping to the socket as well, so the limit has to lie well above the payload.
  long long rmem = 1LL << 30;
  int settle_ms = 400;
  std::string hvsyslogd = HV_SYSLOGD_PATH;
  std::string reference = HV_REFERENCE_RECEIVER_PATH;
  // Empty means that main looks for the program; "none" leaves both rsyslog receivers out.
  std::string rsyslogd;
  bool private_network = true;
  bool keep = false;
};

// The name is more than a label: StartReceiver picks program and arguments by it, and main keys
// its results and medians with it.
struct Receiver {
  std::string name;   // as in --receiver
  std::string label;  // in the table
};

// The order here is the order of the runs in a round and of the rows in the table, whatever the
// order of the --receiver options. Since main walks this list, a receiver named twice on the
// command line still runs once per round.
const std::vector<Receiver>& AllReceivers() {
  static const std::vector<Receiver> all = {
      {"hvsyslogd", "hvsyslogd, 1 rule"},
      {"hvsyslogd-20", "hvsyslogd, 20 rules (1 matches)"},
      {"hvsyslogd-filters", "hvsyslogd, 19 filter rules + 1 rule"},
      {"hvsyslogd-rfc3339", "hvsyslogd, 1 rule, rfc3339 lines"},
      {"hvsyslogd-json", "hvsyslogd, 1 rule, json lines"},
      {"hvsyslogd-allow", "hvsyslogd, 1 rule, --allow 127/8"},
      {"hvsyslogd-http", "hvsyslogd, 1 rule, /metrics each s"},
      {"hvsyslogd-view", "hvsyslogd, 1 rule, live stream + /metrics each s"},
      {"hvsyslogd-rotate", "hvsyslogd, 1 rule, rotate 10M + gzip"},
      {"rsyslog", "rsyslog, imudp + omfile as shipped"},
      {"rsyslog-1", "rsyslog, one write per message"},
      {"c-line", "C: recvmmsg + write per line"},
      {"c-batch", "C: recvmmsg + writev per batch"},
  };
  return all;
}

// Counts are doubles like the rest, so that MedianOf can hand over all its fields as member
// pointers of one type. ok starts false and is set as the last step of a run, so a run that throws
// midway stays marked as failed.
struct RunResult {
  bool ok = false;
  std::string error;
  double lines = 0;
  double loss = 0;  // per cent
  double out_of_order = 0;
  double lines_per_second = 0;
  double cpu_us_per_line = 0;
  double rss_mb = 0;  // peak
  // -1 means that there was no stream, and PrintRun then leaves the figure out.
  double streamed = -1;  // hvsyslogd-view: messages the live stream carried
};

// Options without a value are handled first; whatever remains takes the next argument as its
// value. Bad input throws std::invalid_argument, which main reports with status 2, while --help
// exits with 0 right here.
Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (name == "--keep") {
      o.keep = true;
      continue;
    }
    if (name == "--shared-network") {
      o.private_network = false;
      continue;
    }
    if (i + 1 >= argc) throw std::invalid_argument("option " + name + " needs a value");
    const std::string value = argv[++i];
    if (name == "--count") {
      o.count = static_cast<std::uint64_t>(hv::bench::NumberOption(name, value, 1, 10'000'000));
    } else if (name == "--size") {
      // The lower bound comes from DatagramMaker, so that a datagram has room for its fixed text
      // and sequence number.
      o.size = static_cast<std::size_t>(
          hv::bench::NumberOption(name, value, static_cast<long long>(hv::bench::DatagramMaker::MinimumSize()), 1024));
    } else if (name == "--runs") {
      o.runs = static_cast<int>(hv::bench::NumberOption(name, value, 1, 99));
    } else if (name == "--core") {
      o.core = static_cast<int>(hv::bench::NumberOption(name, value, 0, hv::bench::CoreCount() - 1));
    } else if (name == "--sender-core") {
      o.sender_core = static_cast<int>(hv::bench::NumberOption(name, value, -1, hv::bench::CoreCount() - 1));
    } else if (name == "--receiver") {
      bool known = value == "all";
      for (const Receiver& r : AllReceivers()) known = known || r.name == value;
      if (!known) throw std::invalid_argument("unknown receiver \"" + value + "\"");
      o.receivers.push_back(value);
    } else if (name == "--rmem") {
      o.rmem = hv::bench::NumberOption(name, value, 212992, 2147483647LL);
    } else if (name == "--settle-ms") {
      o.settle_ms = static_cast<int>(hv::bench::NumberOption(name, value, 50, 60'000));
    } else if (name == "--hvsyslogd") {
      o.hvsyslogd = value;
    } else if (name == "--reference") {
      o.reference = value;
    } else if (name == "--rsyslogd") {
      o.rsyslogd = value;
    } else {
      throw std::invalid_argument("unknown option " + name + "\n" + kUsage);
    }
  }
  if (o.receivers.empty()) o.receivers.push_back("all");
  return o;
}

// The system's receive buffer limits, raised while the runs last so that the
// whole queue fits in a socket, and put back on every way out.
class ReceiveBufferLimits {
 public:
  explicit ReceiveBufferLimits(long long bytes) {
    for (const char* name : {"rmem_max", "rmem_default"}) {
      // These objects are made before main enters the private network and are kept, so Restore
      // writes through the same ones later.
      auto setting = std::make_unique<hv::bench::KernelSetting>(std::string("/proc/sys/net/core/") + name);
      std::string old = setting->Read();
      if (old.empty()) throw std::runtime_error(std::string("cannot read net.core.") + name);
      saved_.push_back({std::move(setting), old});
      saved_.back().first->Write(std::to_string(bytes));
    }
    // Set before the handlers are installed, so that a signal finds the object whose values must
    // go back.
    active_ = this;
    std::signal(SIGINT, &OnSignal);
    std::signal(SIGTERM, &OnSignal);
  }
  ~ReceiveBufferLimits() {
    Restore();
    active_ = nullptr;
  }
  // active_ holds this object's address and the old values are to be restored by one owner, so
  // copying is ruled out.
  ReceiveBufferLimits(const ReceiveBufferLimits&) = delete;
  ReceiveBufferLimits& operator=(const ReceiveBufferLimits&) = delete;

 private:
  // Each value has its own try, so a failed write to one does not keep the other from being
  // restored; the message shows the old value. Clearing the list turns a second call into a no-op.
  void Restore() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      try {
        it->first->Write(it->second);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "hv_drain: %s: put it back by hand (%s)\n", e.what(), it->second.c_str());
      }
    }
    saved_.clear();
  }
  // _Exit runs no destructors, so the values are put back here first. The status follows the
  // shell's convention: SIGINT (2) gives 130, SIGTERM (15) gives 143.
  static void OnSignal(int signal) {
    if (active_ != nullptr) active_->Restore();
    std::_Exit(128 + signal);
  }
  // Static because a signal handler gets the signal number and no object.
  static inline ReceiveBufferLimits* active_ = nullptr;
  std::vector<std::pair<std::unique_ptr<hv::bench::KernelSetting>, std::string>> saved_;
};

// Starts the receiver and waits until a probe reaches its file (its socket is
// bound and its file open), up to 10 s.
// The end of a receiver's output, for an error message.
std::string Tail(const std::string& path) { return hv::bench::TailOfFile(path, 400); }

// Picks config, program and arguments by name and hands the running child to the caller, who owns
// it. A name that belongs to neither hvsyslogd nor rsyslog falls through to the C reference
// receiver, so a new entry in AllReceivers may need a branch here.
std::unique_ptr<ChildProcess> StartReceiver(const std::string& name, const std::string& folder, const Options& o) {
  const std::string conf = folder + "/syslog.conf";
  const std::string log = folder + "/messages.log";
  // RunOnce rebuilds this file name to quote the output of a receiver that ended early; the two
  // must stay the same.
  const std::string out = folder + "/receiver.out";
  std::string program;
  std::vector<std::string> args;
  if (name.rfind("hvsyslogd", 0) == 0) {
    // Two variants have a config of their own. The others share the one with a single rule and
    // differ by command line options.
    hv::bench::WriteText(conf, name == "hvsyslogd-filters" ? hv::bench::HvsyslogdFilterConfig(folder)
                                                           : hv::bench::HvsyslogdConfig(folder, name == "hvsyslogd-20"));
    program = o.hvsyslogd;
    // The variants below add their options to this. For the line formats, substr(10) cuts off
    // "hvsyslogd-", which is 10 characters long, so "hvsyslogd-json" passes "json".
    args = {"-f", conf};
    // "hvsyslogd-FORMAT": the one rule's file in that line format.
    if (name == "hvsyslogd-allow")
      args.insert(args.end(), {"--allow", "127.0.0.0/8"});  // the sender is inside: the cost of the test alone
    else if (name == "hvsyslogd-http" || name == "hvsyslogd-view")
      args.insert(args.end(), {"--http", ":" + std::to_string(kHttpPort)});
    else if (name == "hvsyslogd-rotate")
      args.insert(args.end(), {"--rotate-size", "10M", "--rotate-compress", "--rotate-keep", "1000"});
    else if (name == "hvsyslogd-rfc3339" || name == "hvsyslogd-json")
      args.insert(args.end(), {"--file-format", name.substr(10)});
  } else if (name == "rsyslog" || name == "rsyslog-1") {
    hv::bench::WriteText(conf, hv::bench::RsyslogConfig(folder, kPort, name == "rsyslog-1", false));
    program = o.rsyslogd;
    // -n keeps rsyslogd in the foreground, so the child's pid is the daemon that gets stopped and
    // measured. The pid file in the run's folder avoids a clash with an rsyslogd the system
    // already runs.
    args = {"-n", "-f", conf, "-i", folder + "/rsyslogd.pid"};
  } else {
    program = o.reference;
    args = {"--mode", name == "c-line" ? "line" : "batch", "--file", log, "--port", std::to_string(kPort)};
  }
  auto child = std::make_unique<ChildProcess>(program, args, folder, out, o.core);
  if (hv::bench::AwaitProbe(*child, kPort, log, 10s)) return child;
  throw std::runtime_error(name + " logged no probe in 10 s; its output: " + Tail(out));
}

// The text of a gzip file (a rotated log file); empty when it cannot be read.
std::string ReadGzipText(const std::string& path) {
  const gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) return {};
  std::string text;
  std::vector<char> buffer(1 << 20);
  int n = 0;
  // gzread gives 0 at the end and -1 on an error, and both end the loop. A damaged file thus
  // yields the text read up to that point.
  while ((n = gzread(in, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
    text.append(buffer.data(), static_cast<std::size_t>(n));
  gzclose(in);
  return text;
}

// Does one complete run in a fresh folder. The child lives inside the try block, so it is
// destroyed before the folder is dealt with at the end, on success and on failure alike.
RunResult RunOnce(const std::string& name, const Options& o) {
  RunResult r;
  const std::string folder = hv::bench::MakeTempFolder("hv_drain");
  const std::string log = folder + "/messages.log";
  try {
    std::unique_ptr<ChildProcess> child = StartReceiver(name, folder, o);
    const int pid = child->Pid();
    // A moment for whatever the probe set going (rsyslog's queue workers).
    std::this_thread::sleep_for(200ms);
    // The view's stream opens before the drain, so that it carries every message.
    std::optional<ViewClient> view;
    if (name == "hvsyslogd-view") {
      view.emplace();
      // Waits up to 1 s (200 times 5 ms) for the stream's opening line, which counts as the first
      // event.
      for (int i = 0; i < 200 && view->Events() == 0; ++i) std::this_thread::sleep_for(5ms);
      if (view->Events() == 0) throw std::runtime_error("the live stream did not open");
    }
    hv::bench::PauseProcess(pid);
    // SIGSTOP takes effect some time after it is sent, so the state is polled for up to 2 s (400
    // times 5 ms). Queuing earlier would let the receiver empty part of the queue before the clock
    // starts.
    for (int i = 0; i < 400 && !hv::bench::IsStopped(pid); ++i) std::this_thread::sleep_for(5ms);
    if (!hv::bench::IsStopped(pid)) throw std::runtime_error(name + " did not stop on SIGSTOP");

    // Queue every datagram into the stopped receiver's socket.
    const std::optional<std::uint64_t> drops_before = hv::bench::UdpReceiveBufferDrops();
    hv::bench::DatagramMaker maker(o.size);
    // Set once, so all datagrams of the run carry the same time, however long the queuing takes.
    maker.SetTimeText(hv::bench::LocalTimeText(std::time(nullptr)));
    hv::bench::DatagramSender sender("127.0.0.1", kPort);
    constexpr std::size_t kBatch = 64;
    std::vector<char> buffer(kBatch * o.size);
    // Sequence numbers run from 1 to the count without gaps, as the checker is told to expect. The
    // last batch may be short: 300,000 datagrams make 4687 batches of 64 and one of 32.
    for (std::uint64_t sent = 0; sent < o.count;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBatch, o.count - sent));
      for (std::size_t i = 0; i < n; ++i) maker.Make(sent + i + 1, buffer.data() + i * o.size);
      if (sender.Send(buffer.data(), o.size, n) != 0) throw std::runtime_error("datagrams refused by " + name);
      sent += n;
    }
    // The counter is asked for without naming a socket or process, so the difference between two
    // readings is what matters. If either reading is unavailable, the check is skipped.
    const std::optional<std::uint64_t> drops_after = hv::bench::UdpReceiveBufferDrops();
    if (drops_before && drops_after && *drops_after != *drops_before) {
      throw std::runtime_error("the kernel dropped " + std::to_string(*drops_after - *drops_before) +
                               " datagrams at the receive buffer while queueing: raise --rmem");
    }

    const double cpu_before = hv::bench::ProcessCpuSeconds(pid).value_or(0);
    // Wall clock time, because the end of the run is a file's modification time and the two are
    // subtracted.
    const double start = hv::bench::WallClockSeconds();
    std::optional<MetricsPoller> poller;
    // Started before the receiver is resumed, so that a first request can already be waiting when
    // it wakes up.
    if (name == "hvsyslogd-http") poller.emplace();
    hv::bench::ResumeProcess(pid);
    // The settling time does not lower the lines per second, since the end is taken from the
    // file's modification time and not from the moment this returns.
    hv::bench::AwaitSettledFile(*child, log, std::chrono::milliseconds(o.settle_ms), 5ms, 300s);
    if (poller && poller->Scrapes() == 0) throw std::runtime_error("no /metrics answered during the drain");
    // Joins the polling thread, so no further scrapes are made while the figures are read and the
    // receiver is stopped.
    poller.reset();
    if (view) {
      if (view->Scrapes() == 0) throw std::runtime_error("no /metrics answered during the drain");
      // The stream may trail the file by what its buffers hold: read on
      // until it carries every message or has stalled for a second (it was
      // dropped), outside the timing.
      std::uint64_t seen = view->Events();
      // One event is the opening line, so 300,001 events mean 300,000 messages. The check after
      // opening the stream ensures that at least one event was seen, which keeps the unsigned seen
      // - 1 from wrapping. Any progress restarts the count of 100 quiet rounds of 10 ms. A stream
      // that falls short does not fail the run; its figure is just printed.
      for (int quiet = 0; quiet < 100 && seen - 1 < o.count; ++quiet) {
        std::this_thread::sleep_for(10ms);
        if (view->Events() != seen) quiet = 0;
        seen = view->Events();
      }
      r.streamed = static_cast<double>(seen - 1);
      view.reset();
    }
    // Checked before the readings below: for a process that is gone they would fall back to 0 and
    // give a negative CPU time.
    if (!child->Running()) throw std::runtime_error(name + " ended during the run: " + Tail(folder + "/receiver.out"));
    const double cpu = hv::bench::ProcessCpuSeconds(pid).value_or(0) - cpu_before;
    // VmHWM is Linux's peak resident size in kB since the process began, so memory used during
    // startup counts too. It has to be read while the process exists.
    r.rss_mb = static_cast<double>(hv::bench::StatusKilobytes(pid, "VmHWM").value_or(0)) / 1024.0;
    // The last write is read before the stop: a receiver that logs its own
    // end to the same file (hvsyslogd and rsyslog with a *.* rule) would
    // otherwise add the settling time to the run.
    const double end = hv::bench::StatFile(log).value_or(hv::bench::FileInfo{}).modified;
    // The last rotated file is compressed after the last line: waited for
    // outside the timing.
    for (int i = 0; i < 600 && hv::bench::StatFile(log + ".1"); ++i) std::this_thread::sleep_for(100ms);
    child->Stop();

    hv::bench::SequenceChecker checker(o.count);
    // Goes from the highest number, taken as the oldest file, down to 1 and then to the current
    // log, so the checker sees lines in the order they were written; another order would show up
    // as out_of_order. The 1000 matches --rotate-keep in StartReceiver, and the two must change
    // together.
    for (int n = 1000; n >= 1; --n) {
      const std::string rotated = log + "." + std::to_string(n) + ".gz";
      if (hv::bench::StatFile(rotated)) checker.AddText(ReadGzipText(rotated));
    }
    checker.AddText(hv::bench::ReadText(log).value_or(""));
    const hv::bench::SequenceStats& stats = checker.Stats();
    r.lines = static_cast<double>(stats.lines);
    r.loss = checker.LossPercent();
    r.out_of_order = static_cast<double>(stats.out_of_order);
    // For example, 300,000 lines in 0.5 s are 600,000 lines/s, and 0.45 s of CPU time for them is
    // 1.5 us per line. Both divisions give 0 when their divisor is not positive.
    r.lines_per_second = end > start ? r.lines / (end - start) : 0;
    r.cpu_us_per_line = r.lines > 0 ? cpu / r.lines * 1e6 : 0;
    r.ok = true;
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  hv::bench::RemoveRunFolder(folder, o.keep);
  return r;
}

RunResult MedianOf(const std::vector<RunResult>& runs) {
  // streamed is not in the list, so it appears on the lines of single runs and not in the table.
  RunResult m =
      hv::bench::MedianOfRuns(runs, {&RunResult::lines, &RunResult::loss, &RunResult::out_of_order,
                                     &RunResult::lines_per_second, &RunResult::cpu_us_per_line, &RunResult::rss_mb});
  if (!m.ok) m.error = runs.empty() ? "no run" : runs.back().error;
  return m;
}

void PrintRun(const Receiver& receiver, int run, const RunResult& r) {
  if (!r.ok) {
    std::printf("  %-34s run %d failed: %s\n", receiver.label.c_str(), run, r.error.c_str());
    return;
  }
  std::printf("  %-34s run %d: %9.0f lines/s %6.2f us CPU/line %6.1f MB  lines %.0f loss %.3f %% ooo %.0f",
              receiver.label.c_str(), run, r.lines_per_second, r.cpu_us_per_line, r.rss_mb, r.lines, r.loss,
              r.out_of_order);
  if (r.streamed >= 0) std::printf(" streamed %.0f", r.streamed);
  std::printf("\n");
}

// Gives speed a over speed b: 600,000 against 400,000 lines/s is "1.50". A "-" stands for a
// receiver that was not measured, failed or has no speed, which also rules out a division by zero.
std::string Ratio(const RunResult& a, const RunResult* b) {
  if (b == nullptr || !b->ok || b->lines_per_second <= 0 || !a.ok) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", a.lines_per_second / b->lines_per_second);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // Without buffering, each run's line shows at once even when the output goes to a pipe or file.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  try {
    Options o = ParseOptions(argc, argv);
    if (o.rsyslogd.empty()) o.rsyslogd = hv::bench::FindProgram("rsyslogd").value_or("none");
    std::vector<Receiver> receivers;
    for (const Receiver& r : AllReceivers()) {
      const bool wanted = std::find(o.receivers.begin(), o.receivers.end(), "all") != o.receivers.end() ||
                          std::find(o.receivers.begin(), o.receivers.end(), r.name) != o.receivers.end();
      if (!wanted) continue;
      // "none" comes from the option or from the failed search above.
      if (r.name.rfind("rsyslog", 0) == 0 && o.rsyslogd == "none") continue;
      receivers.push_back(r);
    }
    // The limits are the machine's: they can only be set from its own network.
    ReceiveBufferLimits limits(o.rmem);
    if (o.private_network) hv::bench::EnterPrivateNetwork();
    // On Linux new threads inherit the affinity of the thread that makes them, so the HTTP clients
    // stay on this core too. The receiver gets its own core through ChildProcess.
    if (o.sender_core >= 0) hv::bench::PinToCore(o.sender_core);

    std::printf("hv_drain: %llu datagrams of %zu bytes queued into a stopped receiver on core %d, %d run(s) each\n",
                static_cast<unsigned long long>(o.count), o.size, o.core, o.runs);
    std::printf("  rmem_max = rmem_default = %lld bytes while the runs last; %s network\n", o.rmem,
                o.private_network ? "a private" : "the machine's");
    std::printf("  load average (1, 5, 15 min) before: %s\n", hv::bench::LoadAverages(3).c_str());
    if (o.rsyslogd == "none") std::printf("  rsyslogd: not found, so not measured (apt-get install rsyslog)\n");

    std::map<std::string, std::vector<RunResult>> results;
    for (int run = 1; run <= o.runs; ++run) {
      // One after the other in each round, so that drift of the machine falls on all.
      for (const Receiver& receiver : receivers) {
        RunResult r = RunOnce(receiver.name, o);
        PrintRun(receiver, run, r);
        // Failed runs are stored as well, so that MedianOf can see them and pass on an error text.
        results[receiver.name].push_back(r);
      }
    }
    std::printf("  load average (1, 5, 15 min) after: %s\n", hv::bench::LoadAverages(3).c_str());

    std::map<std::string, RunResult> medians;
    for (const Receiver& receiver : receivers) medians[receiver.name] = MedianOf(results[receiver.name]);
    // Null stands for a receiver that was not chosen or was skipped; Ratio and the comparisons
    // below test for it.
    auto find = [&](const std::string& name) -> const RunResult* {
      auto it = medians.find(name);
      return it == medians.end() ? nullptr : &it->second;
    };
    std::printf("\nmedians of %d run(s):\n\n", o.runs);
    std::printf("| receiver | lines/s | CPU µs per line | peak RSS MB | × rsyslog as shipped | × C batched |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    bool all_ok = true;
    for (const Receiver& receiver : receivers) {
      const RunResult& m = medians[receiver.name];
      // The median decides, not each single run: losses of 0, 0 and 0.5 % have a median of 0 and
      // still pass.
      all_ok = all_ok && m.ok && m.loss == 0;
      if (!m.ok) {
        std::printf("| %s | failed: %s | | | | |\n", receiver.label.c_str(), m.error.c_str());
        continue;
      }
      std::printf("| %s | %.0f | %.2f | %.1f | %s | %s |\n", receiver.label.c_str(), m.lines_per_second,
                  m.cpu_us_per_line, m.rss_mb, Ratio(m, find("rsyslog")).c_str(), Ratio(m, find("c-batch")).c_str());
    }
    const RunResult* one = find("hvsyslogd");
    const RunResult* twenty = find("hvsyslogd-20");
    // Speed ratios again, so a value below 1 means that the 20 rules are slower than one.
    if (one && twenty && one->ok && twenty->ok) {
      std::printf("\nhvsyslogd 20 rules / 1 rule: %s\n", Ratio(*twenty, one).c_str());
    }
    const RunResult* filters = find("hvsyslogd-filters");
    if (one && filters && one->ok && filters->ok)
      std::printf("hvsyslogd 19 filter rules + 1 rule / 1 rule: %s\n", Ratio(*filters, one).c_str());
    for (const char* format : {"rfc3339", "json"}) {
      const RunResult* formatted = find(std::string("hvsyslogd-") + format);
      if (one && formatted && one->ok && formatted->ok)
        std::printf("hvsyslogd %s lines / traditional lines: %s\n", format, Ratio(*formatted, one).c_str());
    }
    // Status 1 means that a receiver failed or its median shows loss; the table has been printed
    // by then.
    return all_ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hv_drain: %s\n", e.what());
    return 2;
  }
}
