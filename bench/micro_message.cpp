// Micro benchmarks of the receive side: decoding one datagram into a syslog
// message, alone and as the receiver does it for every datagram.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/udp_server.h"
#include "syslog/IdSysLogMessage.h"
#include "syslog/IdSysLogServer.h"

namespace {

// A datagram of hv_loadgen: 100 bytes, RFC 3164 header, tag and sequence number.
const std::string kLoadgenDatagram =
    "<13>Jan  5 01:02:03 benchhost bench: seq=0000000042 abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuv";

void BM_ParseMessage(benchmark::State& state, const std::string& datagram) {
  hv::TIdSysLogMessage message("127.0.0.1");
  for (auto _ : state) {
    message.ReadFromStream(datagram, datagram.size(), "127.0.0.1");
    benchmark::DoNotOptimize(message.Msg().Text().data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(datagram.size()));
}
BENCHMARK_CAPTURE(BM_ParseMessage, loadgen_100_bytes, kLoadgenDatagram);
BENCHMARK_CAPTURE(BM_ParseMessage, tag_with_pid, std::string("<30>Feb 28 23:59:59 web01 nginx[12345]: GET / 200"));
// Falls back to defaults: no time stamp, so no host name either.
BENCHMARK_CAPTURE(BM_ParseMessage, no_header, std::string("<13>just some text without a header, as sent by a printer"));
BENCHMARK_CAPTURE(BM_ParseMessage, no_pri, std::string("plain text without even a priority"));
BENCHMARK_CAPTURE(BM_ParseMessage, max_1024_bytes, "<13>Jan  5 01:02:03 benchhost bench: " + std::string(1100, 'x'));

// What the receiver does per datagram before the daemon sees it: a fresh
// message, the decoding, the notification.
void BM_ReceiverHandleDatagram(benchmark::State& state) {
  hv::EventLoop loop;
  hv::TIdSyslogServer server(loop);
  std::size_t seen = 0;
  server.OnSyslog = [&](hv::TIdSyslogServer&, hv::TIdSysLogMessage& message, hv::TIdSocketHandle&) {
    seen += message.Msg().Text().size();
  };
  hv::TIdSocketHandle binding("0.0.0.0", 514);
  binding.SetPeerIP("127.0.0.1");
  binding.SetPeerPort(40000);
  for (auto _ : state) server.HandleDatagram(kLoadgenDatagram, binding);
  benchmark::DoNotOptimize(seen);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceiverHandleDatagram);

}  // namespace
