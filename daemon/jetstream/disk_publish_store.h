// The JetStream queue's store with --queue-dir: every message is written to
// the connection's disk queue (daemon/queue/disk_queue.h) as it is queued,
// and leaves the disk only once the stream has acknowledged it and every
// message before it. Only the front of the queue is held in memory, read
// back from the disk, and a record is read back only after the Sync that
// wrote it (at the end of its receive batch or timer tick): what is
// published is on disk, a killed daemon loses at most what --queue-sync had
// not yet forced there (none of it published), and the next run publishes what the files
// hold first, oldest first, under the Nats-Msg-Id each message had, so the
// stream's duplicate window keeps one copy of a message that was stored
// but not known to be.
//
// A disk that cannot be written is reported (by the disk queue) and the
// messages wait in memory, within the memory queue's bounds, behind those
// on disk; the disk is tried again after a pause once memory is empty.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "daemon/jetstream/publish_queue.h"
#include "daemon/queue/disk_queue.h"

namespace hv {

class DiskPublishStore final : public PublishStore {
 public:
  struct Settings {
    DiskQueue::Settings disk;
    std::string id_prefix;                     // "DAEMONID-RUN-" of this run
    std::size_t max_memory_messages = 100000;  // messages waiting in memory while the disk fails
    std::size_t max_memory_bytes = 64 << 20;
    std::chrono::milliseconds disk_retry{10000};
  };
  // Messages read back from the disk and held in memory at most.
  static constexpr std::size_t kMaxAtHand = 8192;
  static constexpr std::size_t kMaxAtHandBytes = 16 << 20;

  // Opens the disk queue (what an earlier run left in it is held at once).
  DiskPublishStore(Settings settings, std::function<void(const std::string&)> report);

  bool Append(PendingMessage message) override;
  std::size_t Size() const override { return at_hand_.size(); }
  PendingMessage& At(std::size_t index) override { return at_hand_[index].message; }
  void PopFront() override;
  void Refill() override;
  std::uint64_t Held() const override { return at_hand_.size() + disk_.Unread() + memory_.size(); }
  std::uint64_t Dropped() const override { return disk_.Dropped(); }

  // Writes the disk queue's records, forces them to the disk as --queue-sync
  // says, and saves its read position (once per receive batch and timer
  // tick); the records written are within Refill's reach from then on.
  void Sync();
  // At an orderly end: the messages that wait in memory only are written to
  // the disk. The number that could not be.
  std::uint64_t SaveMemory();

  const DiskQueue& Disk() const { return disk_; }
  // Records of the disk that were whole but not a message (counted and
  // reported, never published).
  std::uint64_t Unreadable() const { return unreadable_; }

  // A message as a record, and back; Decode is false for a record that is
  // not one.
  static std::string Encode(const PendingMessage& message, std::string_view msg_id);
  static bool Decode(std::string_view record, PendingMessage& message);

 private:
  struct Entry {
    PendingMessage message;
    bool on_disk;  // read from the disk: dropped from it when it leaves
  };
  bool AppendToMemory(PendingMessage message);
  // Records that a failed write left in memory join the memory queue, and
  // the disk rests for a while.
  void TakeUnwritten();
  void Report(const std::string& text) {
    if (report_) report_(text);
  }
  static std::size_t Bytes(const PendingMessage& message) {
    return message.subject.size() + message.body.size() + message.msg_id.size();
  }

  Settings settings_;
  std::function<void(const std::string&)> report_;
  DiskQueue disk_;
  std::deque<Entry> at_hand_;  // the front of the queue
  std::size_t at_hand_bytes_ = 0;
  std::deque<PendingMessage> memory_;  // after everything on disk; written nowhere
  std::size_t memory_bytes_ = 0;
  std::chrono::steady_clock::time_point disk_off_until_{};
  std::uint64_t unreadable_ = 0;
  bool fresh_ = false;  // records appended since the last Sync
  std::string record_;
};

}  // namespace hv
