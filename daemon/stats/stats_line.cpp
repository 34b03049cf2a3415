// The counters as the one line of the stats message (--stats-interval), in
// the spirit of rsyslog's impstats: key=value pairs, one group per listener,
// rule, queue, then the name look-ups. Names hold no blank, so the line
// splits on blanks and ";".
#include "daemon/stats/stats_formats.h"

namespace hv {

namespace {

void Pair(std::string& out, const char* key, const std::string& value) {
  out.append(" ").append(key).append("=").append(value);
}
void Pair(std::string& out, const char* key, std::uint64_t value) { Pair(out, key, std::to_string(value)); }

}  // namespace

std::string StatsLine(const DaemonStats& stats) {
  std::string out = "stats:";
  Pair(out, "uptime", stats.uptime_seconds);
  for (const auto& l : stats.listeners) {
    out += ";";
    Pair(out, "listener", l.name);
    Pair(out, "messages", l.counts.messages);
    Pair(out, "bytes", l.counts.bytes);
    Pair(out, "malformed", l.counts.malformed);
    Pair(out, "cut", l.counts.cut);
    if (l.kernel_drops) Pair(out, "kernel_drops", *l.kernel_drops);
    if (l.relayed) {
      Pair(out, "routed", l.relayed->routed);
      Pair(out, "acked", l.relayed->acked);
    }
  }
  for (const auto& r : stats.rules) {
    out += ";";
    Pair(out, "rule", r.number);
    Pair(out, "action", r.action);
    Pair(out, "matched", r.counts.matched);
    Pair(out, "written", r.counts.written);
    Pair(out, "failed", r.counts.failed);
    Pair(out, "lost", r.counts.lost);
  }
  for (const auto& q : stats.queues) {
    out += ";";
    Pair(out, "queue", q.target);
    Pair(out, "depth", q.depth);
    Pair(out, "dropped", q.dropped);
    if (q.acked != 0 || q.in_flight != 0 || q.resent != 0) {
      Pair(out, "in_flight", q.in_flight);
      Pair(out, "acked", q.acked);
      Pair(out, "resent", q.resent);
    }
    if (!q.disk) continue;
    Pair(out, "disk_records", q.disk_records);
    Pair(out, "disk_bytes", q.disk_bytes);
    Pair(out, "disk_cut", q.disk_cut);
    Pair(out, "disk_dropped", q.disk_dropped);
  }
  out += ";";
  Pair(out, "lookups_waiting", stats.lookups.waiting);
  Pair(out, "lookups_answered", stats.lookups.answered);
  Pair(out, "lookups_timed_out", stats.lookups.timed_out);
  return out;
}

}  // namespace hv
