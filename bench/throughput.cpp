// hv_throughput: runs the built hvsyslogd (and rsyslog beside it, when it is
// installed) in a private folder, loads it with numbered datagrams from
// hv_loadgen and reports what reached the log file, at what cost.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_core.h"
#include "bench/bench_os.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using hv::bench::ChildProcess;

// Printed for --help and appended to the error for an unknown option. The defaults named here are
// plain text: they repeat the initial values in Options, and the accepted names repeat the tests
// in ParseOptions, so a change in one place needs the same change in the other.
constexpr const char* kUsage =
    "usage: hv_throughput [options]\n"
    "  --scenario NAME   fixed, fastest, rules20 or all (default all); may be repeated\n"
    "  --count N         datagrams per run (default 1000000)\n"
    "  --runs N          runs per scenario and daemon; the report shows their median (default 3)\n"
    "  --size BYTES      bytes of each datagram (default 100)\n"
    "  --rate N          offered rate of the fixed scenario, msgs/s (default 300000)\n"
    "  --rules-rate N    offered rate of the rules20 scenario, msgs/s (default 200000)\n"
    "  --batch N         datagrams per sendmmsg call (default 32)\n"
    "  --sender-core N   core of the load generator (default 0; -1 = not pinned)\n"
    "  --daemon-core N   core of the daemon under test (default 1; -1 = not pinned)\n"
    "  --nice N          nice value of the daemon and the sender (default 0); -10 (as root) keeps\n"
    "                    other work on a shared machine from taking most of their cores' time\n"
    "  --fifo            run the daemon and the sender with real-time priority (SCHED_FIFO 10, as\n"
    "                    root): their cores are theirs while a run lasts; for a machine of your own\n"
    "  --settle-ms N     the log file counts as complete after this long without growth (default 500)\n"
    "  --timeout N       seconds one run may take at most (default 120)\n"
    "  --hvsyslogd PATH  daemon to measure (default: the one built beside this program)\n"
    "  --loadgen PATH    load generator (default: the one built beside this program)\n"
    "  --rsyslogd PATH   rsyslogd to compare with, or \"none\" (default: rsyslogd when installed)\n"
    "  --rsyslog-modules DIR  rsyslog's module folder, when rsyslogd is not the system's\n"
    "  --keep            keep each run's folder (configuration, log file, output)\n"
    "sockdrop counts the datagrams that the kernel dropped at a full receive buffer, on the whole\n"
    "machine (RcvbufErrors of /proc/net/snmp) while the run lasted.\n"
    "Both daemons take UDP port 514 on 127.0.0.1, one after the other, never together.\n";

// Used for the probe, for the load generator's target and for rsyslogd's configuration. hvsyslogd
// is not handed this value by its arguments or by the call that makes its configuration, so the
// constant has to agree with the port that daemon opens.
constexpr std::uint16_t kPort = 514;

// One kind of load. The rate goes to the load generator, and twenty_rules picks the configuration
// that RunOnce writes for either daemon.
struct Scenario {
  std::string name;
  double rate = 0;  // 0: as fast as possible
  bool twenty_rules = false;
};

// The initial values are the defaults that kUsage promises. ParseOptions overwrites them, and
// after that the options stay constant for the whole program.
struct Options {
  std::vector<std::string> scenarios;
  std::uint64_t count = 1'000'000;
  int runs = 3;
  std::size_t size = 100;
  double rate = 300'000;
  double rules_rate = 200'000;
  std::size_t batch = 32;
  // Sender and daemon get different cores by default, so that the generator does not take
  // processor time from the daemon being measured.
  int sender_core = 0;
  int daemon_core = 1;
  int nice = 0;
  // Holds the priority itself, not a flag: 0 means normal scheduling, and --fifo sets 10.
  int fifo = 0;
  int settle_ms = 500;
  int timeout_s = 120;
  std::string hvsyslogd = HV_SYSLOGD_PATH;
  std::string loadgen = HV_LOADGEN_PATH;
  std::string rsyslogd;  // empty: look for it
  std::string rsyslog_modules;
  bool keep = false;
};

// The figures of one run, or the medians of several. Counts are doubles too, so that MedianOf can
// reach every figure through one type of member pointer and an even number of runs can give a mean
// such as 2.5. While ok is false, only error is meant to be read.
struct RunResult {
  bool ok = false;
  std::string error;
  double offered = 0;  // msgs/s the load generator reached
  double sent = 0;
  double lines = 0;
  double loss = 0;  // per cent
  double duplicates = 0;
  double out_of_order = 0;
  // Datagrams the kernel dropped because a receive buffer was full, over the
  // whole machine: the daemon's share of the loss when nothing else runs.
  double socket_drops = 0;
  double lines_per_second = 0;
  double cpu_per_million = 0;  // CPU seconds of the daemon per million lines
  double rss_start_mb = 0;
  double rss_peak_mb = 0;
};

// One daemon under test: how to configure and start it.
struct Daemon {
  std::string name;
  std::string program;
  std::string modules;  // rsyslog's module folder, or empty
  // Decides both the configuration text in RunOnce and the command line in StartDaemon.
  bool is_rsyslog = false;
};

// Reads the arguments as names followed by values and throws std::invalid_argument for what it
// cannot accept, which main turns into exit code 2. Options without a value have to be handled
// before the test for a missing value, or they could not stand last on the command line.
Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (name == "--keep") {
      o.keep = true;
      continue;
    }
    if (name == "--fifo") {
      o.fifo = 10;
      continue;
    }
    if (i + 1 >= argc) throw std::invalid_argument("option " + name + " needs a value");
    std::string value = argv[++i];
    if (name == "--scenario") {
      // Checked here because main simply passes over a name it does not know, and a misspelt
      // scenario would then run nothing.
      if (value != "fixed" && value != "fastest" && value != "rules20" && value != "all") {
        throw std::invalid_argument("unknown scenario \"" + value + "\"");
      }
      o.scenarios.push_back(value);
    } else if (name == "--count") {
      o.count = static_cast<std::uint64_t>(hv::bench::NumberOption(name, value, 1, 100'000'000));
    } else if (name == "--runs") {
      o.runs = static_cast<int>(hv::bench::NumberOption(name, value, 1, 99));
    } else if (name == "--size") {
      // The lower limit comes from DatagramMaker, which throws for a size that cannot hold its
      // header.
      o.size = static_cast<std::size_t>(
          hv::bench::NumberOption(name, value, static_cast<long long>(hv::bench::DatagramMaker::MinimumSize()), 1024));
    } else if (name == "--rate") {
      o.rate = static_cast<double>(hv::bench::NumberOption(name, value, 1, 10'000'000));
    } else if (name == "--rules-rate") {
      o.rules_rate = static_cast<double>(hv::bench::NumberOption(name, value, 1, 10'000'000));
    } else if (name == "--batch") {
      o.batch = static_cast<std::size_t>(hv::bench::NumberOption(name, value, 1, 1024));
    } else if (name == "--sender-core") {
      // -1 is let through as "not pinned". The highest core is one below the count, since cores
      // are numbered from 0.
      o.sender_core = static_cast<int>(hv::bench::NumberOption(name, value, -1, hv::bench::CoreCount() - 1));
    } else if (name == "--daemon-core") {
      o.daemon_core = static_cast<int>(hv::bench::NumberOption(name, value, -1, hv::bench::CoreCount() - 1));
    } else if (name == "--nice") {
      o.nice = static_cast<int>(hv::bench::NumberOption(name, value, -20, 19));
    } else if (name == "--settle-ms") {
      o.settle_ms = static_cast<int>(hv::bench::NumberOption(name, value, 50, 60'000));
    } else if (name == "--timeout") {
      o.timeout_s = static_cast<int>(hv::bench::NumberOption(name, value, 5, 3600));
    } else if (name == "--hvsyslogd") {
      o.hvsyslogd = value;
    } else if (name == "--loadgen") {
      o.loadgen = value;
    } else if (name == "--rsyslogd") {
      o.rsyslogd = value;
    } else if (name == "--rsyslog-modules") {
      o.rsyslog_modules = value;
    } else {
      throw std::invalid_argument("unknown option " + name + "\n" + kUsage);
    }
  }
  // Added only after the loop, so that scenarios named by the user replace the default rather than
  // join it.
  if (o.scenarios.empty()) o.scenarios.push_back("all");
  // On a single core the two cannot be kept apart, so neither is pinned, even when a core was
  // asked for.
  if (hv::bench::CoreCount() < 2) o.sender_core = o.daemon_core = -1;
  return o;
}

// The end of a program's output, for an error message.
std::string Tail(const std::string& path) { return hv::bench::TailOfFile(path, 600); }

// Empty when the process has gone or its stat line cannot be read. Callers take the difference of
// two readings, since the value counts from the start of the process.
std::optional<double> CpuSeconds(int pid) {
  auto text = hv::bench::ReadText("/proc/" + std::to_string(pid) + "/stat");
  return text ? hv::bench::CpuSecondsFromStat(*text, hv::bench::ClockTicksPerSecond()) : std::nullopt;
}

// Value of "key=" in the load generator's result line.
std::optional<double> ResultField(const std::string& output, const std::string& key) {
  // The last "result " is taken, so that earlier output cannot be mistaken for the result line.
  std::size_t line = output.rfind("result ");
  if (line == std::string::npos) return std::nullopt;
  // The space and the "=" around the key keep it from matching part of a longer key. In "result
  // sent=50 refused=0" the match for "sent" is at 6, and skipping the key's 4 letters and those 2
  // characters gives 12, where "50" starts. std::stod then stops at the next space.
  std::size_t at = output.find(" " + key + "=", line);
  if (at == std::string::npos) return std::nullopt;
  try {
    return std::stod(output.substr(at + key.size() + 2));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Starts the daemon and waits until a probe datagram reaches its log file,
// which also warms its host-name cache and opens its file. The port may be
// held for a moment by someone else's test daemon: hvsyslogd then ends,
// rsyslogd stays up without its input, and either way it is tried again.
std::unique_ptr<ChildProcess> StartDaemon(const Daemon& daemon, const std::string& folder, const Options& o,
                                          std::string& error) {
  const std::string conf = folder + "/syslog.conf";
  // The same path as the log in RunOnce. The configuration written there must send messages to
  // this file, or no probe will ever be seen.
  const std::string log = folder + "/messages.log";
  const std::string out = folder + "/daemon.out";
  std::vector<std::string> args;
  if (daemon.is_rsyslog) {
    // With -n rsyslogd stays in the foreground, so the child's process number remains the daemon's
    // own, which the CPU and memory readings depend on. The private pid file keeps it apart from
    // an rsyslogd that the system may be running.
    args = {"-n", "-f", conf, "-i", folder + "/rsyslogd.pid"};
    if (!daemon.modules.empty()) args.insert(args.end(), {"-M", daemon.modules});
  } else {
    args = {"-f", conf};
  }
  // At worst ten waits of 5 s with a pause of 1 s after each, so about a minute before the start
  // is given up.
  for (int attempt = 1; attempt <= 10; ++attempt) {
    auto child = std::make_unique<ChildProcess>(daemon.program, args, folder, out, o.daemon_core, o.nice, o.fifo);
    if (hv::bench::AwaitProbe(*child, kPort, log, 5s)) return child;
    // A wait of 0 ms only asks whether the child has ended. The code is empty while it still runs.
    std::optional<int> code = child->Wait(0ms);
    // The codes 124 to 127 mean that the program was never started as asked: 124 for the priority,
    // 125 for the core. Another attempt would end the same way, so these return at once.
    if (code && *code >= 124 && *code <= 127) {
      error = "cannot run " + daemon.program + (*code == 124 ? " at the asked priority" : "") +
              (*code == 125 ? " on core " + std::to_string(o.daemon_core) : "") + ": " + Tail(out);
      return nullptr;
    }
    // A daemon that is still up without logging has to go before the next attempt, or two would
    // compete for the port and the log file.
    child->Stop();
    // Overwritten at each attempt, so the caller sees the reason for the last one.
    error = daemon.name + " did not log a probe in 5 s (is port 514 taken?); its output: " + Tail(out);
    std::this_thread::sleep_for(1s);
  }
  return nullptr;
}

// Measures one daemon under one scenario in a fresh folder: write the configuration, start and
// probe, read the counters, send the load, wait for the file to settle, read the counters again,
// stop, then check the log. A std::exception on the way becomes r.error with ok still false, so
// the other runs go on. Only the making and the removal of the folder lie outside the try block.
RunResult RunOnce(const Daemon& daemon, const Scenario& scenario, const Options& o) {
  RunResult r;
  const std::string folder = hv::bench::MakeTempFolder("hv_throughput");
  const std::string log = folder + "/messages.log";
  try {
    hv::bench::WriteText(folder + "/syslog.conf",
                         daemon.is_rsyslog ? hv::bench::RsyslogConfig(folder, kPort, true, scenario.twenty_rules)
                                           : hv::bench::HvsyslogdConfig(folder, scenario.twenty_rules));
    // The error may keep the text of an early failed attempt even when a later one succeeds. That
    // does no harm, because PrintRow looks at ok first.
    std::unique_ptr<ChildProcess> child = StartDaemon(daemon, folder, o, r.error);
    if (!child) throw std::runtime_error(r.error);
    const int pid = child->Pid();
    // Read after the probe, so the cost of starting up and opening the log is not charged to the
    // messages.
    const double cpu_before = CpuSeconds(pid).value_or(0);
    r.rss_start_mb = static_cast<double>(hv::bench::StatusKilobytes(pid, "VmRSS").value_or(0)) / 1024.0;

    // The rate is cast to a whole number because std::to_string would write a double as
    // "300000.000000". The rate 0 of the fastest scenario is passed on as "0".
    std::vector<std::string> args = {"--target", "127.0.0.1:" + std::to_string(kPort),
                                     "--count",  std::to_string(o.count),
                                     "--size",   std::to_string(o.size),
                                     "--rate",   std::to_string(static_cast<long long>(scenario.rate)),
                                     "--batch",  std::to_string(o.batch)};
    if (o.sender_core >= 0) args.insert(args.end(), {"--core", std::to_string(o.sender_core)});
    const std::string loadgen_out = folder + "/loadgen.out";
    // The counter covers the whole machine and does not begin at zero for a run, so only the
    // difference of two readings is of use.
    const std::optional<std::uint64_t> drops_before = hv::bench::UdpReceiveBufferDrops();
    {
      // The core given here is -1 because the generator receives its own through --core. The inner
      // block ends the ChildProcess object's life before its output file is read.
      ChildProcess loadgen(o.loadgen, args, folder, loadgen_out, -1, o.nice, o.fifo);
      if (!loadgen.Wait(std::chrono::seconds(o.timeout_s))) {
        throw std::runtime_error("hv_loadgen did not finish within " + std::to_string(o.timeout_s) + " s");
      }
    }
    const std::string sent_text = hv::bench::ReadText(loadgen_out).value_or("");
    std::optional<double> sent = ResultField(sent_text, "sent");
    std::optional<double> start = ResultField(sent_text, "start");
    // Both are needed: without the start time there is no elapsed time to divide by. A missing
    // rate only leaves the offered column at 0.
    if (!sent || !start) throw std::runtime_error("hv_loadgen failed: " + Tail(loadgen_out));
    r.offered = ResultField(sent_text, "rate").value_or(0);
    r.sent = *sent;

    // The file is complete once it has stopped growing for a while; a daemon
    // that keeps writing is cut off at the run's time limit.
    hv::bench::AwaitSettledFile(*child, log, std::chrono::milliseconds(o.settle_ms), 20ms,
                                std::chrono::seconds(o.timeout_s));
    // A daemon that died has no /proc entry left, and its half-written log would otherwise pass
    // for heavy loss.
    if (!child->Running())
      throw std::runtime_error(daemon.name + " ended during the run: " + Tail(folder + "/daemon.out"));
    // The CPU time and the peak memory must be read before Stop, because /proc/<pid> disappears
    // with the process.
    const double cpu_after = CpuSeconds(pid).value_or(0);
    const std::optional<std::uint64_t> drops_after = hv::bench::UdpReceiveBufferDrops();
    // When either reading is missing, the column stays 0.
    if (drops_before && drops_after) r.socket_drops = static_cast<double>(*drops_after - *drops_before);
    r.rss_peak_mb = static_cast<double>(hv::bench::StatusKilobytes(pid, "VmHWM").value_or(0)) / 1024.0;
    child->Stop();

    const hv::bench::FileInfo info = hv::bench::StatFile(log).value_or(hv::bench::FileInfo{});
    // Loss is measured against the count asked for, not against r.sent, so datagrams that the
    // generator failed to send are part of it. Probe lines carry no sequence number and are not
    // counted.
    hv::bench::SequenceChecker checker(o.count);
    checker.AddText(hv::bench::ReadText(log).value_or(""));
    const hv::bench::SequenceStats& stats = checker.Stats();
    r.lines = static_cast<double>(stats.lines);
    r.loss = checker.LossPercent();
    r.duplicates = static_cast<double>(stats.duplicates);
    r.out_of_order = static_cast<double>(stats.out_of_order);
    // From the first datagram sent to the last line written.
    const double elapsed = info.modified - *start;
    r.lines_per_second = elapsed > 0 ? r.lines / elapsed : 0;
    // For example, 2.5 CPU seconds for 500,000 lines are 5 per million. A run without lines
    // reports 0 instead of dividing by zero.
    r.cpu_per_million = r.lines > 0 ? (cpu_after - cpu_before) / r.lines * 1e6 : 0;
    // Set last, so that a run cut short by an exception at an earlier step can never enter the
    // medians.
    r.ok = true;
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  // Reached after success and failure alike. Error texts already hold the tail of the output
  // files, so they outlive the folder.
  hv::bench::RemoveRunFolder(folder, o.keep);
  return r;
}

// The column widths must match those of the format in PrintRow.
void PrintHeader() {
  std::printf("%-8s %-9s %-4s %9s %9s %9s %7s %6s %6s %9s %9s %8s %7s %7s\n", "scenario", "daemon", "run", "offered/s",
              "sent", "lines", "loss %", "dups", "ooo", "sockdrop", "lines/s", "CPU s/M", "RSS MB", "peak MB");
}

// The run is passed as text because the row of medians has "med" in that column. A failed run
// prints its error in place of the figures.
void PrintRow(const std::string& scenario, const std::string& daemon, const std::string& run, const RunResult& r) {
  if (!r.ok) {
    std::printf("%-8s %-9s %-4s failed: %s\n", scenario.c_str(), daemon.c_str(), run.c_str(), r.error.c_str());
    return;
  }
  std::printf("%-8s %-9s %-4s %9.0f %9.0f %9.0f %7.3f %6.0f %6.0f %9.0f %9.0f %8.2f %7.1f %7.1f\n", scenario.c_str(),
              daemon.c_str(), run.c_str(), r.offered, r.sent, r.lines, r.loss, r.duplicates, r.out_of_order,
              r.socket_drops, r.lines_per_second, r.cpu_per_million, r.rss_start_mb, r.rss_peak_mb);
}

// Each column's median over the runs that worked.
RunResult MedianOf(const std::vector<RunResult>& runs) {
  // Lists every figure of RunResult by hand. A new one has to be added here too, or its median is
  // not worked out.
  RunResult m = hv::bench::MedianOfRuns(
      runs, {&RunResult::offered, &RunResult::sent, &RunResult::lines, &RunResult::loss, &RunResult::duplicates,
             &RunResult::out_of_order, &RunResult::socket_drops, &RunResult::lines_per_second,
             &RunResult::cpu_per_million, &RunResult::rss_start_mb, &RunResult::rss_peak_mb});
  if (!m.ok) m.error = "no run worked";
  return m;
}

// Empty means that hvsyslogd is measured alone: either "none" was given, or no path was given and
// the search found nothing. A path from the user is taken as it is, and a wrong one shows up only
// when StartDaemon tries to run it.
std::optional<Daemon> FindRsyslog(const Options& o) {
  if (o.rsyslogd == "none") return std::nullopt;
  std::optional<std::string> program = o.rsyslogd.empty() ? hv::bench::FindProgram("rsyslogd") : o.rsyslogd;
  if (!program) return std::nullopt;
  Daemon d{"rsyslogd", *program, o.rsyslog_modules, true};
  if (d.modules.empty()) {
    // An rsyslogd unpacked from its package beside the system: its modules
    // lie below the same root, in usr/lib/<multiarch>/rsyslog.
    fs::path root = fs::path(*program).parent_path().parent_path().parent_path();
    std::error_code ec;
    // From /opt/rsyslog/usr/sbin/rsyslogd, three steps up give /opt/rsyslog. From
    // /usr/sbin/rsyslogd they give "/", the system's own installation, which needs no -M. The
    // error code keeps a missing folder from throwing.
    if (root != "/" && fs::is_directory(root / "usr/lib", ec)) {
      for (const auto& entry : fs::directory_iterator(root / "usr/lib", ec)) {
        // The UDP input module marks the right folder, since the load arrives over UDP.
        if (fs::exists(entry.path() / "rsyslog/imudp.so", ec)) d.modules = (entry.path() / "rsyslog").string();
      }
    }
  }
  return d;
}

}  // namespace

// Returns 0 when every pair of scenario and daemon had at least one run that worked, 1 when some
// pair had none, and 2 for a bad option or another exception that reaches this level.
int main(int argc, char** argv) {
  // Without buffering each row appears as soon as its run ends, even through a pipe, and keeps its
  // order with the error output.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  try {
    const Options o = ParseOptions(argc, argv);
    std::vector<Scenario> scenarios;
    // "all" meets all three conditions and so adds the scenarios in this fixed order. Separately
    // named ones run in the order given.
    for (const std::string& name : o.scenarios) {
      if (name == "fixed" || name == "all") scenarios.push_back({"fixed", o.rate, false});
      if (name == "fastest" || name == "all") scenarios.push_back({"fastest", 0, false});
      if (name == "rules20" || name == "all") scenarios.push_back({"rules20", o.rules_rate, true});
    }
    std::vector<Daemon> daemons{{"hvsyslogd", o.hvsyslogd, "", false}};
    if (std::optional<Daemon> rsyslog = FindRsyslog(o)) {
      daemons.push_back(*rsyslog);
    }

    std::printf("hv_throughput: %llu datagrams of %zu bytes per run, %d run(s) each, batches of %zu\n",
                static_cast<unsigned long long>(o.count), o.size, o.runs, o.batch);
    // The strings made inside the call live until the whole statement ends, so their c_str()
    // pointers stay valid while printf reads them.
    std::printf("  sender on core %s, daemon on core %s, both %s, default socket receive buffer %ld bytes\n",
                o.sender_core >= 0 ? std::to_string(o.sender_core).c_str() : "any",
                o.daemon_core >= 0 ? std::to_string(o.daemon_core).c_str() : "any",
                o.fifo > 0 ? "with real-time priority (SCHED_FIFO 10)" : ("at nice " + std::to_string(o.nice)).c_str(),
                hv::bench::DefaultReceiveBufferBytes());
    // Other work on the machine shows in every figure; the load says how much.
    std::printf("  load average before the runs: %s", hv::bench::LoadAverages(2).c_str());
    std::printf(" (1 and 5 minutes)\n");
    for (const Daemon& d : daemons) std::printf("  %s: %s\n", d.name.c_str(), d.program.c_str());
    if (daemons.size() == 1) {
      std::printf(
          "  rsyslogd: not found, so no comparison. To compare, install it without its service:\n"
          "    apt-get download rsyslog && dpkg -x rsyslog_*.deb /opt/rsyslog\n"
          "    apt-get install libestr0 libfastjson4 liblognorm5\n"
          "  and pass --rsyslogd /opt/rsyslog/usr/sbin/rsyslogd\n");
    }
    PrintHeader();

    // Keyed by scenario and daemon name, which lets the summary set the two daemons side by side
    // after all runs are over.
    std::map<std::pair<std::string, std::string>, RunResult> medians;
    for (const Scenario& scenario : scenarios) {
      std::map<std::string, std::vector<RunResult>> results;
      for (int run = 1; run <= o.runs; ++run) {
        // Alternating the daemons spreads any drift of the machine over both.
        for (const Daemon& d : daemons) {
          RunResult r = RunOnce(d, scenario, o);
          PrintRow(scenario.name, d.name, std::to_string(run), r);
          results[d.name].push_back(r);
        }
      }
      for (const Daemon& d : daemons) {
        RunResult m = MedianOf(results[d.name]);
        PrintRow(scenario.name, d.name, "med", m);
        medians[{scenario.name, d.name}] = m;
      }
    }

    std::printf("summary (medians):\n");
    bool all_ok = true;
    for (const auto& [key, m] : medians) all_ok = all_ok && m.ok;
    for (const Scenario& scenario : scenarios) {
      const RunResult& hv = medians[{scenario.name, "hvsyslogd"}];
      // The failure already stands in the table and in all_ok, and there are no figures to
      // summarise.
      if (!hv.ok) continue;
      std::printf(
          "  %-8s hvsyslogd: %.0f lines/s, loss %.3f %% at %.0f msgs/s offered, %.2f CPU s per million lines,"
          " RSS %.1f MB -> peak %.1f MB",
          scenario.name.c_str(), hv.lines_per_second, hv.loss, hv.offered, hv.cpu_per_million, hv.rss_start_mb,
          hv.rss_peak_mb);
      // Looked up with find, because rsyslogd may not have been run at all and operator[] would
      // add an empty entry. The test for a rate above 0 protects the division below.
      auto rs = medians.find({scenario.name, "rsyslogd"});
      if (rs != medians.end() && rs->second.ok && rs->second.lines_per_second > 0) {
        std::printf("; rsyslogd %.0f lines/s, loss %.3f %%; hvsyslogd/rsyslogd lines/s = %.2f",
                    rs->second.lines_per_second, rs->second.loss, hv.lines_per_second / rs->second.lines_per_second);
      }
      std::printf("\n");
    }
    return all_ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hv_throughput: %s\n", e.what());
    return 2;
  }
}
