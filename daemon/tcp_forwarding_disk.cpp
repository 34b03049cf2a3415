// The disk queues of the TCP forwarding targets: when a message goes to the
// disk instead of memory, how records come back from the disk into the
// sender's memory queue while the target is up (a bounded window, each
// record dropped from the disk only once written), and what an orderly end
// saves.
#include <algorithm>

#include "daemon/hvsyslog.h"
#include "daemon/tcp_forwarding.h"
#include "platform/data_files.h"
#include "platform/files.h"

namespace hv {

namespace {
// Records from the disk that wait in a sender's memory at most.
constexpr std::size_t kFeedWindow = 4096;
// How often the disk queues are synced and fed between receive batches.
constexpr std::uint32_t kQueueTickMs = 200;
// Segments of a queue: an eighth of its bound, between 64 KiB and 16 MiB,
// so that dropping the oldest segment frees room without emptying it.
std::uint64_t SegmentBytes(std::uint64_t max_bytes) {
  return std::clamp<std::uint64_t>(max_bytes / 8, 64 << 10, 16 << 20);
}
// The disk queue's name: the action without "@@", so that "@@host" and
// "@@tls://host" never share files.
std::string_view QueueText(std::string_view action) { return action.substr(2); }
}  // namespace

void TcpForwarding::OpenDiskQueue(Target& target, std::string_view action) {
  ForceDirectories(queue_dir);
  DiskQueue::Settings settings;
  settings.folder = queue_dir;
  settings.name = DiskQueue::FileNameFor(QueueText(action));
  settings.max_bytes = queue_max_bytes;
  settings.segment_bytes = SegmentBytes(queue_max_bytes);
  settings.sync = queue_sync;
  // Reports run as handlers of their own: the queue may speak in the middle
  // of a walk over the rules.
  target.disk = std::make_unique<DiskQueue>(settings, [this](const std::string& text) {
    loop_.Post([this, text] { daemon_.LogInternal(text); });
  });
  target.sender->OnWritten = [this, where = &target] { Feed(*where); };
  if (!queue_timer_.Enabled()) {
    queue_timer_.SetInterval(kQueueTickMs);
    queue_timer_.SetEnabled(true);
  }
}

void TcpForwarding::OpenSavedQueues() {
  if (queue_dir.empty()) return;
  const std::vector<std::string> files = FileNamesIn(queue_dir);
  for (const auto& rule : daemon_.Rules) {
    if (!IsTcpForwardAction(rule->ActionText)) continue;
    const std::string prefix = DiskQueue::FileNameFor(QueueText(rule->ActionText)) + ".";
    const bool saved = std::any_of(files.begin(), files.end(),
                                   [&](const std::string& file) { return file.rfind(prefix, 0) == 0; });
    if (saved) TargetFor(rule->ActionText);
  }
}

bool TcpForwarding::Spill(Target& target, const std::string& frame) {
  if (!target.disk || std::chrono::steady_clock::now() < target.disk_off_until) return false;
  // Once anything is on disk, later messages follow it there: order holds.
  // Nothing waits in memory for a target that is not connected (also while
  // the first connection is made), so a killed daemon loses none of it.
  if (target.disk->Records() == 0 && target.sender->Connected() && target.sender->HasRoom(frame.size()))
    return false;
  const std::uint64_t dropped = target.disk->Dropped();
  if (!target.disk->Append(frame)) {
    FallBackToMemory(target);
    return true;
  }
  if (target.disk->Dropped() != dropped && !target.drop_notice_pending) {
    target.drop_notice_pending = true;
    loop_.Post([this, where = &target] {
      where->drop_notice_pending = false;
      Report(where->reports->Dropped(where->Dropped(), daemon_.ReportClock()));
    });
  }
  return true;
}

// A disk queue that cannot be written: its unwritten records and the next
// messages wait in memory (within its bound) for a while, then the disk is
// tried again.
void TcpForwarding::FallBackToMemory(Target& target) {
  target.disk_off_until = std::chrono::steady_clock::now() + disk_retry;
  for (std::string& record : target.disk->TakeUnwritten()) target.sender->Send(std::move(record));
}

void TcpForwarding::Commit(Target& target) {
  while (!target.fed.empty() && target.sender->Left() >= target.fed.front()) {
    target.fed.pop_front();
    target.disk->DropOldest();
  }
}

void TcpForwarding::Feed(Target& target) {
  if (!target.disk) return;
  Commit(target);
  if (!target.sender->Connected()) return;
  const std::size_t window = std::min(kFeedWindow, std::max<std::size_t>(max_queue / 2, 1));
  while (target.sender->Queued() < window && target.disk->ReadNext(record_)) {
    target.sender->Send(record_);
    target.fed.push_back(target.sender->Taken());
  }
}

void TcpForwarding::EndBatch() {
  for (auto& [action, target] : targets_) {
    if (!target.disk) continue;
    target.disk->Sync();
    Feed(target);
  }
}

// What waits in memory goes before what the disk holds, except the records
// that came from the disk and are still there.
void TcpForwarding::SaveToDisk(Target& target) {
  Commit(target);
  std::vector<std::string> held = target.sender->TakeQueued();
  held.resize(held.size() - std::min(target.fed.size(), held.size()));
  target.fed.clear();
  if (!held.empty()) {
    if (target.disk->Prepend(held))
      daemon_.LogInternal(target.reports->Head() + ": saved " + std::to_string(held.size()) +
                          " messages to the disk queue");
    else
      daemon_.LogInternal(target.reports->Head() + ": lost " + std::to_string(held.size()) +
                          " messages that could not be saved to the disk queue");
  }
  target.disk->Sync();
}

}  // namespace hv
