// Micro benchmarks of the daemon's per-message work: selecting rules, making
// the logged line, and the whole road of one decoded message to a file.
#include <benchmark/benchmark.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "daemon/allowed_senders.h"
#include "daemon/hvsyslog.h"
#include "daemon/hvsyslog_rules.h"
#include "daemon/sender_rate_limit.h"

namespace {

const std::string kLoadgenText =
    "<13>Jan  5 01:02:03 benchhost bench: seq=0000000042 abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstu";

hv::DaemonServices QuietNames() {
  return hv::DaemonServices{[](const std::string&) { return std::string("localhost"); },
                            [] { return std::string("127.0.0.1"); }, [](const std::string& host) { return host; }};
}

// Twenty rules as a busy host might have them: facility and severity
// selectors, lists, "none" and a catch-all.
const char* const kTwentyRules[] = {
    "kern.*\t/var/log/kern.log",
    "user.*\t/var/log/user.log",
    "mail.info\t/var/log/mail.info",
    "mail.warn\t/var/log/mail.warn",
    "mail.err\t/var/log/mail.err",
    "daemon.*\t/var/log/daemon.log",
    "auth,authpriv.*\t/var/log/auth.log",
    "syslog.*\t/var/log/syslog.log",
    "lpr.*\t/var/log/lpr.log",
    "news.crit\t/var/log/news.crit",
    "news.err\t/var/log/news.err",
    "news.notice\t/var/log/news.notice",
    "cron.*\t/var/log/cron.log",
    "local0.*\t/var/log/local0.log",
    "local1.*\t/var/log/local1.log",
    "local2,local3.*\t/var/log/local23.log",
    "local7.*\t/var/log/boot.log",
    "*.emerg\t*",
    "*.=debug;auth,authpriv.none;news.none;mail.none\t/var/log/debug",
    "*.info;auth,authpriv.none;cron,daemon.none;mail,news.none\t/var/log/messages",
};

// What the daemon does per message: every rule's selector against its PRI.
void BM_MatchesSelector20Rules(benchmark::State& state) {
  std::vector<std::unique_ptr<hv::TSyslogConf>> rules;
  for (const char* line : kTwentyRules) rules.push_back(std::make_unique<hv::TSyslogConf>(line));
  std::uint8_t pri = 0;
  int matches = 0;
  for (auto _ : state) {
    for (const auto& rule : rules) matches += rule->MatchesSelector(pri);
    pri = static_cast<std::uint8_t>((pri + 37) % 192);  // every PRI in turn, in a scattered order
  }
  benchmark::DoNotOptimize(matches);
  state.SetItemsProcessed(state.iterations());
  state.counters["rules"] = static_cast<double>(rules.size());
}
BENCHMARK(BM_MatchesSelector20Rules);

void BM_FormatLogLine(benchmark::State& state, const std::string& text) {
  hv::EventLoop loop;
  hv::THVSyslogDaemon daemon(loop, QuietNames());
  daemon.SysLogMessage.SetHostname("localhost");
  daemon.SysLogMessage.Msg().SetText(text);
  for (auto _ : state) {
    std::string line = daemon.FormatLogLine();
    benchmark::DoNotOptimize(line.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_FormatLogLine, loadgen_text,
                  std::string("bench: seq=0000000042 abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuv"));
// Control characters are escaped as "#" and three octal digits.
BENCHMARK_CAPTURE(BM_FormatLogLine, control_characters,
                  std::string("app: line one\nline two\x1b[31m red\x1b[0m\tend\r"));

// The whole road of a decoded message inside the daemon: the repeat test,
// the sender check, the host name from the cache, the rules, the line and its
// write, here to /dev/null so that no disk is measured.
void BM_RouteOneMessageToFile(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path conf =
      fs::temp_directory_path() / ("hv_micro_route_" + std::to_string(std::random_device{}()) + ".conf");
  {
    std::ofstream out(conf);
    out << "*.*\t/dev/null\n";
  }
  hv::EventLoop loop;
  hv::THVSyslogDaemon daemon(loop, QuietNames());
  try {
    daemon.LoadConfig(conf.string());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  std::error_code ignored;
  fs::remove(conf, ignored);
  // Two messages in turn, since a message equal to the one before is dropped.
  hv::TIdSysLogMessage messages[2] = {hv::TIdSysLogMessage("127.0.0.1"), hv::TIdSysLogMessage("127.0.0.1")};
  messages[0].ReadFromStream(kLoadgenText + "1", kLoadgenText.size() + 1, "127.0.0.1");
  messages[1].ReadFromStream(kLoadgenText + "2", kLoadgenText.size() + 1, "127.0.0.1");
  hv::TIdSocketHandle binding("0.0.0.0", 514);
  binding.SetPeerIP("127.0.0.1");
  std::size_t n = 0;
  for (auto _ : state) daemon.syslogdSyslog(messages[n++ & 1], binding);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RouteOneMessageToFile);

// The rate limit's test of one message: senders in turn, known to the table
// (up to its 4096) or, beyond it, each taking the place of the one heard
// least recently, as forged addresses would.
void BM_RateLimitAdmit(benchmark::State& state) {
  std::vector<std::string> senders;
  for (std::int64_t i = 0; i < state.range(0); ++i)
    senders.push_back("10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
                      std::to_string(i % 256));
  hv::SenderRateLimit limit({1000000, std::chrono::seconds(1)});
  const hv::SenderRateLimit::Report report = [](std::string_view) {};
  const auto now = hv::SenderRateLimit::Clock::now();
  std::size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(limit.Admit(senders[n], now, report));
    if (++n == senders.size()) n = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RateLimitAdmit)->Arg(1)->Arg(1000)->Arg(20000);

// --allow's test of a sender that changes with every datagram (the UDP
// listener tests a sender once per run of datagrams from it; this is the
// worst case): the text read, then four IPv4 and four IPv6 networks, the
// sender in the last one or in none.
void BM_AllowedSendersAllows(benchmark::State& state, const std::string& sender) {
  hv::AllowedSenders allowed;
  for (const char* network : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "127.0.0.0/8", "2001:db8::/32",
                              "fd00::/8", "fe80::/10", "::1"})
    allowed.Add(network);
  for (auto _ : state) benchmark::DoNotOptimize(allowed.Allows(sender));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_AllowedSendersAllows, ipv4_inside, std::string("127.0.0.1"));
BENCHMARK_CAPTURE(BM_AllowedSendersAllows, ipv4_outside, std::string("203.0.113.77"));
BENCHMARK_CAPTURE(BM_AllowedSendersAllows, ipv6_outside, std::string("2001:db9:1234::77"));

}  // namespace
