// The daemon's counters gathered into one snapshot, on the loop's thread.
#include "daemon/hvsyslog.h"
#include "platform/socket_drops.h"
#include "util/HostPort.h"

namespace hv {

namespace {

// The switch has no default, so akNone and a value outside the list both reach the final return
// and read "none". The names are string literals, so the caller may keep the pointer.
const char* ActionKindName(ActionKind kind) {
  switch (kind) {
    case akFile: return "file";
    case akConsole: return "console";
    case akStdOut: return "stdout";
    case akStdErr: return "stderr";
    case akForward: return "forward";
    case akJetStream: return "jetstream";
    case akNetSend: return "messenger";
    case akEventLog: return "eventlog";
    case akStop: return "stop";
    case akNone: break;
  }
  return "none";
}

// "udp:ADDR:PORT" ("*" for every local address, an IPv6 address in brackets).
std::string ListenerName(const char* transport, const TIdSocketHandle& binding) {
  return std::string(transport) + ":" + JoinHostPort(binding.IP(), binding.Port());
}

}  // namespace

// Builds the snapshot by value and changes no counter, so it can be taken at any time on the loop.
// LogStats flushes the outputs first, so the counts include the lines held until then.
DaemonStats THVSyslogDaemon::CollectStats() const {
  DaemonStats stats;
  for (const TIdSocketHandle& binding : syslogd.Bindings())
    stats.listeners.push_back(
        {ListenerName("udp", binding), binding.Counts, UdpKernelDrops(binding.Port()), std::nullopt});
  for (const auto& [name, counts] : other_listeners_->Counts())
    stats.listeners.push_back({name, counts, std::nullopt, std::nullopt});
  for (const auto& listener : nats_in_) {
    // These counts have their own layout, so they are mapped by position into ReceiveCounts, with
    // 0 for its last field. Routed and acked go in the Relayed part, which the other listeners
    // leave empty.
    const NatsListener::Counts& n = listener->counts();
    stats.listeners.push_back({listener->Spec().Name(), ReceiveCounts{n.read, n.bytes, n.malformed, 0}, std::nullopt,
                               DaemonStats::Listener::Relayed{n.routed, n.acked}});
  }
  // Rules holds the lines last first: rule 1 is the first of the file.
  for (std::size_t i = Rules.size(); i-- > 0;) {
    const TSyslogConf& rule = *Rules[i];
    if (!rule.Output) continue;  // never acts: nothing to count
    // With three rules i runs 2, 1, 0 and gives "1", "2", "3". A rule skipped above still uses up
    // its number, so the numbers keep matching the rules' order in the file.
    stats.rules.push_back({std::to_string(Rules.size() - i), ActionKindName(rule.Kind), rule.Line, rule.Counts});
  }
  tcp_forwarding_->ForEachTarget(
      [&](const std::string& target, std::size_t queued, std::uint64_t dropped, const DiskQueue* disk) {
        DaemonStats::Queue& queue = stats.queues.emplace_back();
        queue.target = target;
        queue.depth = queued;
        queue.dropped = dropped;
        // Without a disk queue the disk fields keep their defaults.
        if (disk == nullptr) return;
        queue.disk = true;
        queue.disk_records = disk->Records();
        queue.disk_bytes = disk->Bytes();
        queue.disk_cut = disk->CutRecords();
        queue.disk_dropped = disk->Dropped();
      });
  jetstream_->ForEachTarget(
      [&](const std::string& target, const PublishQueue::Counts& counts, const DiskQueue* disk) {
        // JetStream queues follow the TCP ones in the same list.
        DaemonStats::Queue& queue = stats.queues.emplace_back();
        queue.target = target;
        queue.depth = counts.depth;
        queue.dropped = counts.dropped;
        queue.in_flight = counts.in_flight;
        queue.acked = counts.acked;
        queue.resent = counts.resent;
        if (disk == nullptr) return;
        queue.disk = true;
        queue.disk_records = disk->Records();
        queue.disk_bytes = disk->Bytes();
        queue.disk_cut = disk->CutRecords();
        queue.disk_dropped = disk->Dropped();
      });
  stats.lookups = lookup_counts_;
  // Set after the copy above, which would overwrite it: this is the number waiting now, not a
  // running count.
  stats.lookups.waiting = name_waits_.Total();
  stats.senders = senders_.Busiest();
  if (http_view_) {
    stats.view = DaemonStats::View{http_view_->StreamCount(), http_view_->StreamsDropped(),
                                   http_view_->History().Size(), http_view_->History().Bytes()};
  }
  // The steady clock keeps uptime right when the system time is changed; 59.9 seconds counts as
  // 59.
  stats.uptime_seconds = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count());
  return stats;
}

}  // namespace hv
