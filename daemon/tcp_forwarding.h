// Forwarding over TCP ("@@host:port" rules) and inside TLS ("@@tls://host:port",
// RFC 5425): one connection per target, messages framed by octet counting
// (RFC 6587 3.4.1), held in a bounded queue while the target is down and
// sent in order when it is back. With a queue folder, what does not fit in
// memory or waits for a target that is down goes to the target's disk
// queue, and stays there across a restart.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "daemon/queue/disk_queue.h"
#include "daemon/tcp_forward_reports.h"
#include "platform/event_loop.h"
#include "platform/tcp_sender.h"

namespace hv {

class THVSyslogDaemon;

// True for the action of a TCP forwarding rule ("@@...", TLS ones too).
bool IsTcpForwardAction(std::string_view action);
// True for a TLS forwarding rule ("@@tls://...").
bool IsTlsForwardAction(std::string_view action);
// Host and port of "@@host:port", "@@[ADDR]:port" or "@@host" (port 514; a
// port text that is not a number gives 514 too), and of the same after
// "@@tls://" (port 6514). False when no host is named.
bool ParseTcpForwardTarget(std::string_view action, std::string& host, int& port);

class TcpForwarding {
 public:
  TcpForwarding(THVSyslogDaemon& daemon, EventLoop& loop);
  ~TcpForwarding();

  // Queues one message (its wire text) for the rule's target; the first
  // message for a target opens its connection.
  void Forward(std::string_view action, std::string_view wire);

  // Opens the targets of the rules whose disk queues hold messages, so that
  // these go out first. Call once the rules are read.
  void OpenSavedQueues();
  // End of a receive batch or a timer tick: the disk queues' records reach
  // the disk (as --queue-sync says) and the targets that are up take more
  // of them.
  void EndBatch();

  // Gives the queued messages up to `limit` to reach their targets, running
  // the loop meanwhile; the number still unsent (each target's count is
  // reported as an internal message). With disk queues, what is still in
  // memory then is saved to them, before what they hold.
  std::uint64_t Flush(std::chrono::milliseconds limit);

  TcpSender* SenderFor(std::string_view action);
  // Calls visit(target "HOST:PORT" text, messages queued in memory,
  // messages dropped from memory, its disk queue or null) for every
  // target, for the counters.
  template <class Visit>
  void ForEachTarget(Visit&& visit) const {
    for (const auto& [action, target] : targets_)
      visit(target.sender->Target(), target.sender->Queued(), target.sender->Dropped(), target.disk.get());
  }

  // The context of the TLS targets' sessions, made when the first TLS rule
  // is read; a host with pinned fingerprints has a context of its own (key:
  // TlsPinKey of the host; empty for the rest). Without its context a TLS
  // target gets no sender.
  void UseTls(std::shared_ptr<TlsClientContext> context, const std::string& pinned_host = {}) {
    tls_[pinned_host] = std::move(context);
  }
  bool HasTls(const std::string& pinned_host = {}) const { return tls_.count(pinned_host) != 0; }

  static constexpr std::size_t kDefaultMaxQueueBytes = 32 << 20;
  // Messages held per target while it is down (for tests; default 100 000),
  // and their bytes (--forward-queue-size): the first bound reached holds.
  std::size_t max_queue = 100000;
  std::size_t max_queue_bytes = kDefaultMaxQueueBytes;
  std::chrono::milliseconds first_retry{500};
  std::chrono::milliseconds longest_retry{30000};
  // How often counts held back by the once-a-minute limit are looked at.
  std::chrono::milliseconds report_check{1000};

  // The disk queues (--queue-dir, --queue-max-size, --queue-sync); no
  // folder: memory only.
  std::string queue_dir;
  std::uint64_t queue_max_bytes = std::uint64_t{1} << 30;
  QueueSync queue_sync = QueueSync::kBatch;
  // How long a target whose disk queue failed to write uses memory only.
  std::chrono::milliseconds disk_retry{10000};

 private:
  struct Target {
    std::unique_ptr<TcpSender> sender;
    std::unique_ptr<TcpForwardReports> reports;
    std::unique_ptr<DiskQueue> disk;
    // Sender's Taken() count of each record fed from the disk and not yet
    // written: it is dropped from the disk once written.
    std::deque<std::uint64_t> fed;
    bool drop_notice_pending = false;
    std::chrono::steady_clock::time_point disk_off_until{};
    std::uint64_t Dropped() const { return sender->Dropped() + (disk ? disk->Dropped() : 0); }
  };
  Target* TargetFor(std::string_view action);
  void OpenDiskQueue(Target& target, std::string_view action);
  // True when the message went to the disk queue.
  bool Spill(Target& target, const std::string& frame);
  void FallBackToMemory(Target& target);
  // Drops the fed records that were written from the disk; Feed also
  // feeds more while the target is up.
  void Commit(Target& target);
  void Feed(Target& target);
  void SaveToDisk(Target& target);
  // Logs a report if there is one, and keeps the check timer running while
  // any count waits.
  void Report(const std::optional<std::string>& report);
  void CheckHeldBack();

  THVSyslogDaemon& daemon_;
  EventLoop& loop_;
  TTimer report_timer_;
  std::map<std::string, Target, std::less<>> targets_;  // by action text
  std::string frame_;
  std::map<std::string, std::shared_ptr<TlsClientContext>> tls_;
  TTimer queue_timer_;  // syncs and feeds the disk queues between batches
  std::string record_;
};

}  // namespace hv
