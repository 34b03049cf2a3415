// The JetStream connections of the nats:// rules: one per list of servers,
// each with its queue (PublishQueue) and its publisher (libnats, started
// with the first message). Everything here runs on the daemon's loop; the
// client's threads hand their results over through an inbox that the loop
// empties in one handler per batch of results. With a queue folder each
// connection's queue lives on disk (daemon/jetstream/disk_publish_store.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/jetstream/publish_queue.h"
#include "daemon/queue/disk_queue.h"
#include "platform/event_loop.h"
#include "platform/nats_client.h"

namespace hv {

class JetStreamTargets {
 public:
  // Messages and bytes held per connection, and publications in flight.
  static constexpr std::size_t kMaxQueued = 100000;
  static constexpr std::size_t kMaxQueuedBytes = 64 << 20;
  static constexpr std::size_t kWindow = 4096;

  // Says what happened to a connection, as one of the daemon's own messages.
  using Report = std::function<void(const std::string& text)>;

  JetStreamTargets(EventLoop& loop, Report report);
  ~JetStreamTargets();

  class Target;
  // The connection of a rule: `key` names it (its scheme and servers), and
  // rules with the same key share it. `settings` hold the servers, TLS and
  // sign-in; the publisher id prefix is made when the first target is.
  Target& Attach(const std::string& key, const NatsConnectSettings& settings);
  // Queues a message for the connection and publishes what the window allows.
  void Publish(Target& target, std::string subject, std::string body);

  // With a folder (--queue-dir), the connections attached from now on keep
  // their queues there, bounded by `max_bytes` each (--queue-max-size),
  // forced to the disk as `sync` says (--queue-sync).
  void UseDiskQueues(std::string folder, std::uint64_t max_bytes, QueueSync sync);
  // Connects the targets whose disk queues hold messages of an earlier run,
  // so that these go out first. Call once the rules are read.
  void OpenSavedQueues();
  // End of a receive batch (and every 200 ms): the disk queues' records
  // reach the disk as --queue-sync says and their read positions are saved.
  void EndBatch();

  // The publisher ids of this run: "DAEMONID-RUN-" (daemon/jetstream/publisher_id.h).
  void SetIdPrefix(std::string prefix) { id_prefix_ = std::move(prefix); }
  bool HasIdPrefix() const { return !id_prefix_.empty(); }

  // Gives the queued messages up to `limit` to be acknowledged, running the
  // loop meanwhile; the number still unacknowledged (reported per target).
  std::uint64_t Flush(std::chrono::milliseconds limit);

  // Calls visit(key, counts, disk queue or null) for every connection, for
  // the counters.
  void ForEachTarget(
      const std::function<void(const std::string&, const PublishQueue::Counts&, const DiskQueue*)>& visit) const;

  // Pause before failed publications go again, doubled up to the longest.
  std::chrono::milliseconds first_retry{100};
  std::chrono::milliseconds longest_retry{2000};
  // How long a connection whose disk queue failed to write keeps to memory.
  std::chrono::milliseconds disk_retry{10000};

 private:
  EventLoop& loop_;
  Report report_;
  std::string id_prefix_;
  DiskQueue::Settings disk_;  // no folder: queues in memory only
  TTimer sync_timer_;
  std::map<std::string, std::unique_ptr<Target>> targets_;
};

}  // namespace hv
