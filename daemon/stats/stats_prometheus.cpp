// The counters in the Prometheus text exposition format.
#include <algorithm>
#include <string_view>

#include "daemon/stats/stats_formats.h"

namespace hv {

namespace {

// Label values per the format: backslash, double quote and line feed escaped.
void AppendLabelValue(std::string& out, std::string_view value) {
  // A raw quote would end the value early and a raw line feed would split the sample. The
  // backslash is escaped too, or a value holding a backslash followed by n would read back as a
  // line feed. Other bytes pass unchanged.
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
}

// Both members are views, so the texts must live until Sample returns; here they are literals or
// strings of the snapshot.
struct Label {
  std::string_view name;
  std::string_view value;
};

// Builds the text strictly in call order and checks nothing: a caller writes one Family and then
// all of its samples before the next Family, because the format wants the lines of one metric in
// one group.
class Writer {
 public:
  // HELP and TYPE of one family; its samples follow.
  void Family(std::string_view name, std::string_view type, std::string_view help) {
    // The help text goes out unescaped, so it must hold no line feed and no backslash. Double
    // quotes are allowed there.
    out_.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
  }
  // Sample("x", {{"a", "b"}}, 3) gives x{a="b"} 3 on a line of its own. With an empty label list
  // the braces are left out: x 3.
  void Sample(std::string_view name, std::initializer_list<Label> labels, std::uint64_t value) {
    out_.append(name);
    if (labels.size() != 0) {
      out_ += '{';
      bool first = true;
      for (const Label& label : labels) {
        if (!first) out_ += ',';
        first = false;
        out_.append(label.name).append("=\"");
        AppendLabelValue(out_, label.value);
        out_ += '"';
      }
      out_ += '}';
    }
    out_.append(" ").append(std::to_string(value)).append("\n");
  }
  // Moves the text out, so it is the last call on a writer.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// The outer loop runs over the metrics and the inner one over the listeners, which keeps each
// metric's samples together. A new count common to all listeners needs only a row in the table.
void WriteListeners(Writer& w, const DaemonStats& stats) {
  struct Field {
    const char* name;
    const char* help;
    // A pointer to member: the row names which count to read, and the loop applies it to each
    // listener in turn.
    std::uint64_t ReceiveCounts::*count;
  };
  static const Field kFields[] = {
      {"hvsyslogd_messages_received_total", "Messages received by the listener.", &ReceiveCounts::messages},
      {"hvsyslogd_bytes_received_total", "Bytes of the messages received by the listener.", &ReceiveCounts::bytes},
      {"hvsyslogd_messages_malformed_total", "Messages received without a valid PRI.", &ReceiveCounts::malformed},
      {"hvsyslogd_messages_cut_total", "Messages cut to the largest message size.", &ReceiveCounts::cut},
  };
  for (const Field& field : kFields) {
    w.Family(field.name, "counter", field.help);
    for (const auto& listener : stats.listeners) w.Sample(field.name, {{"listener", listener.name}}, listener.counts.*field.count);
  }
  w.Family("hvsyslogd_kernel_drops_total", "counter",
           "Datagrams the system dropped before the daemon read them (Linux, UDP; all sockets on the port).");
  // HELP and TYPE are written even when no listener has this count. A listener without it gets no
  // sample, where a 0 would claim that nothing was dropped.
  for (const auto& listener : stats.listeners)
    if (listener.kernel_drops) w.Sample("hvsyslogd_kernel_drops_total", {{"listener", listener.name}}, *listener.kernel_drops);
  w.Family("hvsyslogd_messages_routed_total", "counter",
           "Messages of a stream (--nats-in) routed through the rules.");
  for (const auto& listener : stats.listeners)
    if (listener.relayed)
      w.Sample("hvsyslogd_messages_routed_total", {{"listener", listener.name}}, listener.relayed->routed);
  w.Family("hvsyslogd_messages_acked_total", "counter",
           "Messages of a stream (--nats-in) acknowledged once their lines were written.");
  for (const auto& listener : stats.listeners)
    if (listener.relayed)
      w.Sample("hvsyslogd_messages_acked_total", {{"listener", listener.name}}, listener.relayed->acked);
}

// One family carries four samples per rule, told apart by the result label. They must not be
// summed: a written message was matched as well, and "failed" counts failures of the action, not
// messages.
void WriteRules(Writer& w, const DaemonStats& stats) {
  w.Family("hvsyslogd_rule_messages_total", "counter",
           "Per rule: messages matched, written, lost, and failures of its action (result=\"failed\").");
  for (const auto& rule : stats.rules) {
    const std::pair<const char*, std::uint64_t> results[] = {{"matched", rule.counts.matched},
                                                             {"written", rule.counts.written},
                                                             {"failed", rule.counts.failed},
                                                             {"lost", rule.counts.lost}};
    for (const auto& [result, value] : results)
      w.Sample("hvsyslogd_rule_messages_total", {{"rule", rule.number}, {"action", rule.action}, {"result", result}},
               value);
  }
}

// The disk queues' families, written only when a target has one.
void WriteDiskQueues(Writer& w, const DaemonStats& stats) {
  // Without a disk queue not even the HELP and TYPE lines appear, unlike the optional listener
  // counts, whose families are always announced.
  const bool any = std::any_of(stats.queues.begin(), stats.queues.end(), [](const auto& q) { return q.disk; });
  if (!any) return;
  struct Family {
    const char* name;
    const char* type;
    const char* help;
    std::uint64_t DaemonStats::Queue::*value;
  };
  static constexpr Family kFamilies[] = {
      {"hvsyslogd_queue_disk_records", "gauge", "Messages in a forwarding target's disk queue.",
       &DaemonStats::Queue::disk_records},
      {"hvsyslogd_queue_disk_bytes", "gauge", "Bytes of a forwarding target's disk queue.",
       &DaemonStats::Queue::disk_bytes},
      {"hvsyslogd_queue_disk_cut_total", "counter", "Torn or corrupt records cut from a disk queue.",
       &DaemonStats::Queue::disk_cut},
      {"hvsyslogd_queue_disk_dropped_total", "counter", "Messages dropped by a full disk queue.",
       &DaemonStats::Queue::disk_dropped},
  };
  for (const Family& family : kFamilies) {
    w.Family(family.name, family.type, family.help);
    // Targets with and without a disk queue can be mixed; the latter are skipped here, so a sample
    // of 0 means an empty disk queue and not a missing one.
    for (const auto& queue : stats.queues)
      if (queue.disk) w.Sample(family.name, {{"target", queue.target}}, queue.*family.value);
  }
}

// Walks the queues once per family, since one walk writing all counts of a target would scatter
// the samples of each metric. Zeros are written here too, whereas StatsLine leaves out in_flight,
// acked and resent when all three are 0.
void WriteQueuesAndLookups(Writer& w, const DaemonStats& stats) {
  w.Family("hvsyslogd_forward_queue_depth", "gauge", "Messages waiting for a TCP forwarding target.");
  for (const auto& queue : stats.queues) w.Sample("hvsyslogd_forward_queue_depth", {{"target", queue.target}}, queue.depth);
  w.Family("hvsyslogd_forward_queue_dropped_total", "counter", "Messages dropped by a full forwarding queue.");
  for (const auto& queue : stats.queues)
    w.Sample("hvsyslogd_forward_queue_dropped_total", {{"target", queue.target}}, queue.dropped);
  w.Family("hvsyslogd_forward_in_flight", "gauge", "JetStream publications awaiting their acknowledgement.");
  for (const auto& queue : stats.queues) w.Sample("hvsyslogd_forward_in_flight", {{"target", queue.target}}, queue.in_flight);
  w.Family("hvsyslogd_forward_acked_total", "counter", "Messages a JetStream stream acknowledged.");
  for (const auto& queue : stats.queues) w.Sample("hvsyslogd_forward_acked_total", {{"target", queue.target}}, queue.acked);
  w.Family("hvsyslogd_forward_resent_total", "counter", "JetStream publications sent again after a failure.");
  for (const auto& queue : stats.queues) w.Sample("hvsyslogd_forward_resent_total", {{"target", queue.target}}, queue.resent);
  WriteDiskQueues(w, stats);
  w.Family("hvsyslogd_name_lookups_waiting", "gauge", "Messages waiting for their sender's name.");
  // The look-up counts belong to the daemon as a whole, hence the empty label list.
  w.Sample("hvsyslogd_name_lookups_waiting", {}, stats.lookups.waiting);
  w.Family("hvsyslogd_name_lookups_answered_total", "counter", "Reverse look-ups of senders answered.");
  w.Sample("hvsyslogd_name_lookups_answered_total", {}, stats.lookups.answered);
  w.Family("hvsyslogd_name_lookups_timed_out_total", "counter", "Senders whose name did not come in time.");
  w.Sample("hvsyslogd_name_lookups_timed_out_total", {}, stats.lookups.timed_out);
}

// A count can include what another address left behind: in a full SenderCounts table a newcomer
// takes over the least busy entry, so one that stood at 7 goes on at 8 under the new address. A
// sender that loses its place also loses its samples.
void WriteSenders(Writer& w, const DaemonStats& stats) {
  w.Family("hvsyslogd_sender_messages_total", "counter", "Messages per sender, for the busiest senders only.");
  for (const auto& sender : stats.senders)
    w.Sample("hvsyslogd_sender_messages_total", {{"sender", sender.address}}, sender.messages);
  w.Family("hvsyslogd_sender_last_seen_seconds", "gauge", "Unix time of a busiest sender's last message.");
  // The table holds milliseconds and the metric is in seconds; the division drops the fraction, so
  // 1999 ms becomes 1.
  for (const auto& sender : stats.senders)
    w.Sample("hvsyslogd_sender_last_seen_seconds", {{"sender", sender.address}},
             static_cast<std::uint64_t>(sender.last_seen_ms / 1000));
}

// With no view in the snapshot the four families are left out altogether, headers included.
void WriteView(Writer& w, const DaemonStats& stats) {
  if (!stats.view) return;
  w.Family("hvsyslogd_http_streams", "gauge", "Live message streams of the HTTP view open now.");
  w.Sample("hvsyslogd_http_streams", {}, stats.view->streams);
  w.Family("hvsyslogd_http_streams_dropped_total", "counter", "Live streams closed because their client fell behind.");
  w.Sample("hvsyslogd_http_streams_dropped_total", {}, stats.view->streams_dropped);
  w.Family("hvsyslogd_http_history_messages", "gauge", "Messages in the HTTP view's history.");
  w.Sample("hvsyslogd_http_history_messages", {}, stats.view->history_messages);
  w.Family("hvsyslogd_http_history_bytes", "gauge", "Bytes of the messages in the HTTP view's history.");
  w.Sample("hvsyslogd_http_history_bytes", {}, stats.view->history_bytes);
}

}  // namespace

// Everything comes from the one snapshot passed in. The writers can change places freely as long
// as each writes whole families and no two use the same family name.
std::string PrometheusText(const DaemonStats& stats) {
  Writer w;
  w.Family("hvsyslogd_uptime_seconds", "gauge", "Seconds since the daemon started.");
  w.Sample("hvsyslogd_uptime_seconds", {}, stats.uptime_seconds);
  WriteListeners(w, stats);
  WriteRules(w, stats);
  WriteQueuesAndLookups(w, stats);
  WriteSenders(w, stats);
  WriteView(w, stats);
  return w.Take();
}

}  // namespace hv
