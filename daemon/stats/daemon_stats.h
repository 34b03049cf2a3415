// The daemon's counters at one moment, gathered on the loop's thread
// (THVSyslogDaemon::CollectStats) and written out by the formats of
// daemon/stats/stats_formats.h. Gathering reads counts that the receive path
// keeps as plain integers; nothing is counted twice for the formats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "daemon/stats/rule_counts.h"
#include "daemon/stats/sender_counts.h"
#include "platform/udp_server.h"

namespace hv {

struct DaemonStats {
  struct Listener {
    std::string name;  // "udp:ADDR:PORT", "tcp:ADDR:PORT", "unix" or "nats:STREAM/CONSUMER"
    ReceiveCounts counts;
    // Datagrams the system dropped before the daemon read them, where the
    // system tells (Linux, UDP); none elsewhere.
    std::optional<std::uint64_t> kernel_drops;
    // A listener that reads another daemon's messages (--nats-in): those
    // routed and those acknowledged once written; none for the others.
    struct Relayed {
      std::uint64_t routed = 0;
      std::uint64_t acked = 0;
    };
    std::optional<Relayed> relayed;
  };
  struct Rule {
    std::string number;  // 1 for the first rule line of the configuration
    std::string action;  // its kind: file, console, stdout, stderr, forward, messenger, eventlog
    std::string text;    // the rule's line as the configuration gives it
    RuleCounts counts;
  };
  struct Queue {
    std::string target;  // "HOST:PORT" of a TCP forwarding target, "nats://SERVERS" of a JetStream one
    std::uint64_t depth = 0;
    std::uint64_t dropped = 0;
    // JetStream only (0 for TCP): publications awaiting their acknowledgement,
    // messages acknowledged, and publications sent again.
    std::uint64_t in_flight = 0;
    std::uint64_t acked = 0;
    std::uint64_t resent = 0;
    // Its disk queue (--queue-dir): records and bytes on disk, records cut
    // as torn or corrupt, and records dropped beyond its size bound.
    bool disk = false;
    std::uint64_t disk_records = 0;
    std::uint64_t disk_bytes = 0;
    std::uint64_t disk_cut = 0;
    std::uint64_t disk_dropped = 0;
  };
  struct Lookups {
    std::uint64_t waiting = 0;    // messages that wait for their sender's name now
    std::uint64_t answered = 0;   // look-ups answered (a name or none)
    std::uint64_t timed_out = 0;  // senders whose wait ran out first
  };

  struct View {
    std::uint64_t streams = 0;          // live streams open now
    std::uint64_t streams_dropped = 0;  // closed because their client fell behind
    std::uint64_t history_messages = 0;
    std::uint64_t history_bytes = 0;
  };

  std::vector<Listener> listeners;
  std::vector<Rule> rules;
  std::vector<Queue> queues;
  Lookups lookups;
  std::vector<SenderCounts::Entry> senders;  // the busiest, busiest first
  std::uint64_t uptime_seconds = 0;
  std::optional<View> view;  // with --http only
};

}  // namespace hv
