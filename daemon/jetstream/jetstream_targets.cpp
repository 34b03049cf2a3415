// JetStream connections, their queues and the hand-over of results from the
// client's threads to the daemon's loop.
#include "daemon/jetstream/jetstream_targets.h"

#include <algorithm>

#include "daemon/jetstream/disk_publish_store.h"
#include "daemon/jetstream/publisher_id.h"
#include "platform/files.h"

namespace hv {

namespace {

struct Outcome {
  std::uint64_t token;
  bool ok;
};

// How often the disk queues are synced between receive batches.
constexpr std::uint32_t kSyncTickMs = 200;
// Segments of a disk queue: an eighth of its bound, between 64 KiB and
// 16 MiB, so that dropping the oldest segment frees room without emptying it.
std::uint64_t SegmentBytes(std::uint64_t max_bytes) {
  return std::clamp<std::uint64_t>(max_bytes / 8, 64 << 10, 16 << 20);
}

}  // namespace

class JetStreamTargets::Target {
 public:
  Target(JetStreamTargets& owner, std::string key, NatsConnectSettings settings)
      : owner_(owner),
        key_(std::move(key)),
        settings_(std::move(settings)),
        queue_(MakeStore(), kWindow),
        retry_timer_(owner.loop_),
        inbox_(std::make_shared<Inbox>()) {
    settings_.max_pending = static_cast<int>(kWindow);
    inbox_->target = this;
    retry_timer_.OnTimer = [this] {
      retry_timer_.SetEnabled(false);
      Send();
    };
  }

  ~Target() {
    {
      std::lock_guard<std::mutex> lock(inbox_->mutex);
      inbox_->target = nullptr;
    }
    publisher_.reset();
  }

  const std::string& Key() const { return key_; }
  PublishQueue& Queue() { return queue_; }
  const PublishQueue& Queue() const { return queue_; }
  DiskPublishStore* Disk() const { return disk_; }

  void Publish(std::string subject, std::string body) {
    if (!started_) Start();
    queue_.Add(std::move(subject), std::move(body));
    if (queue_.GetCounts().dropped != reported_drops_) ReportDrops();
    if (!retry_timer_.Enabled()) Send();
  }

  // Messages kept on disk by an earlier run go out without waiting for new ones.
  void SendSaved() {
    if (queue_.Depth() == 0) return;
    if (!started_) Start();
    if (!retry_timer_.Enabled()) Send();
  }

  // The disk queue's records of a receive batch are written: they may go.
  void Synced() {
    disk_->Sync();
    if (!retry_timer_.Enabled()) Send();
  }

  // The report of what is still queued at the end; with a disk queue, what
  // waits in memory only is saved to it first.
  void ReportAtExit() {
    const auto counts = queue_.GetCounts();
    if (disk_ != nullptr) {
      const std::uint64_t lost = disk_->SaveMemory();
      if (counts.depth != 0)
        owner_.report_(Name() + ": " + std::to_string(counts.depth > lost ? counts.depth - lost : 0) +
                       " messages not acknowledged at the end are kept in the disk queue" +
                       (lost == 0 ? "" : "; " + std::to_string(lost) + " that could not be written are lost"));
    } else if (counts.depth != 0) {
      owner_.report_(Name() + ": " + std::to_string(counts.depth) + " messages not acknowledged at the end");
    }
    if (counts.dropped != 0)
      owner_.report_(Name() + ": " + std::to_string(counts.dropped) + " messages dropped in all (queue full)");
  }

 private:
  // What the client's threads leave for the loop.
  struct Inbox {
    std::mutex mutex;
    std::vector<Outcome> outcomes;
    std::vector<bool> states;  // connection up/down, in order
    bool posted = false;
    Target* target = nullptr;  // null once the target is gone
  };

  std::string Name() const { return "JetStream " + key_; }

  std::unique_ptr<PublishStore> MakeStore() {
    if (owner_.disk_.folder.empty())
      return std::make_unique<MemoryPublishStore>(kMaxQueued, kMaxQueuedBytes);
    ForceDirectories(owner_.disk_.folder);
    DiskPublishStore::Settings settings;
    settings.disk = owner_.disk_;
    // Never the files of a TCP target: "jetstream " is no @@ target's text.
    settings.disk.name = DiskQueue::FileNameFor("jetstream " + key_);
    settings.disk.segment_bytes = SegmentBytes(settings.disk.max_bytes);
    settings.id_prefix = owner_.id_prefix_;
    settings.max_memory_messages = kMaxQueued;
    settings.max_memory_bytes = kMaxQueuedBytes;
    settings.disk_retry = owner_.disk_retry;
    auto store = std::make_unique<DiskPublishStore>(std::move(settings), owner_.report_);
    disk_ = store.get();
    return store;
  }

  // Tried once: a client that cannot be made (an unreadable CA file, say)
  // is reported, and its messages wait in the queue until the end.
  void Start() {
    started_ = true;
    std::shared_ptr<Inbox> inbox = inbox_;
    EventLoop* loop = &owner_.loop_;
    auto wake = [inbox, loop] {
      // Called with the inbox locked: one handler per batch of results.
      if (inbox->posted) return;
      inbox->posted = true;
      loop->Post([inbox] { Drain(*inbox); });
    };
    try {
      publisher_ = JetStreamPublisher::Start(
          settings_,
          [inbox, wake](std::uint64_t token, bool ok, bool, const std::string&) {
            std::lock_guard<std::mutex> lock(inbox->mutex);
            inbox->outcomes.push_back({token, ok});
            wake();
          },
          [inbox, wake](bool up) {
            std::lock_guard<std::mutex> lock(inbox->mutex);
            inbox->states.push_back(up);
            wake();
          });
    } catch (const std::exception& e) {
      owner_.report_(Name() + ": " + e.what());
    }
  }

  static void Drain(Inbox& inbox) {
    std::vector<Outcome> outcomes;
    std::vector<bool> states;
    Target* target = nullptr;
    {
      std::lock_guard<std::mutex> lock(inbox.mutex);
      outcomes.swap(inbox.outcomes);
      states.swap(inbox.states);
      inbox.posted = false;
      target = inbox.target;
    }
    if (target != nullptr) target->Take(outcomes, states);
  }

  void Take(const std::vector<Outcome>& outcomes, const std::vector<bool>& states) {
    bool failed = false;
    bool acked = false;
    for (const Outcome& outcome : outcomes) {
      failed = queue_.Result(outcome.token, outcome.ok) || failed;
      acked = acked || outcome.ok;
    }
    for (bool up : states) Connection(up);
    if (acked) {
      failing_ = false;
      retry_pause_ = owner_.first_retry;
    }
    if (failed) {
      // Said once per spell of failures, not for every message.
      if (!failing_) owner_.report_(Name() + ": publications failed; they are sent again");
      failing_ = true;
      RetryLater();
    }
    if (!retry_timer_.Enabled()) Send();
  }

  void Connection(bool up) {
    if (up == connected_) return;
    connected_ = up;
    if (!up) {
      was_down_ = true;
      owner_.report_(Name() + ": connection lost; messages wait (" + std::to_string(queue_.Depth()) + " queued)");
      return;
    }
    if (was_down_) owner_.report_(Name() + ": connected again");
    // Whatever was in flight may be lost with the old connection: it goes
    // again, and the stream's duplicate window keeps one copy of each.
    queue_.SendAllAgain();
  }

  void RetryLater() {
    if (retry_timer_.Enabled()) return;
    retry_timer_.SetInterval(static_cast<std::uint32_t>(retry_pause_.count()));
    retry_timer_.SetEnabled(true);
    retry_pause_ = std::min(retry_pause_ * 2, owner_.longest_retry);
  }

  void Send() {
    // While the connection is down the client would buffer what it is given
    // and send it unordered with what goes again: nothing is given then.
    if (!connected_) return;
    bool refused = false;
    queue_.Send([this, &refused](std::uint64_t token, const PendingMessage& message) {
      std::string error;
      if (publisher_ &&
          publisher_->Publish(token, message.subject,
                              message.msg_id.empty() ? MessageId(owner_.id_prefix_, message.sequence) : message.msg_id,
                              message.body, error))
        return true;
      refused = true;
      return false;
    });
    // Refused at once (the client is not ready yet): tried again shortly.
    if (refused) RetryLater();
  }

  void ReportDrops() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_drop_report_ < std::chrono::minutes(1)) return;
    last_drop_report_ = now;
    reported_drops_ = queue_.GetCounts().dropped;
    const std::string memory = std::to_string(kMaxQueued) + " messages or " + std::to_string(kMaxQueuedBytes) + " bytes";
    owner_.report_(Name() + ": queue full (" +
                   (disk_ == nullptr ? memory
                                     : std::to_string(owner_.disk_.max_bytes) + " bytes on disk, " + memory +
                                           " in memory") +
                   "); " + std::to_string(reported_drops_) + " messages dropped so far");
  }

  JetStreamTargets& owner_;
  std::string key_;
  NatsConnectSettings settings_;
  DiskPublishStore* disk_ = nullptr;  // the queue's store when it is on disk
  PublishQueue queue_;
  TTimer retry_timer_;
  std::chrono::milliseconds retry_pause_{100};
  std::shared_ptr<Inbox> inbox_;
  std::unique_ptr<JetStreamPublisher> publisher_;
  bool started_ = false;
  bool connected_ = false;
  bool was_down_ = false;
  bool failing_ = false;
  std::chrono::steady_clock::time_point last_drop_report_{};
  std::uint64_t reported_drops_ = 0;
};

JetStreamTargets::JetStreamTargets(EventLoop& loop, Report report)
    : loop_(loop), report_(std::move(report)), sync_timer_(loop) {
  sync_timer_.OnTimer = [this] { EndBatch(); };
}

void JetStreamTargets::UseDiskQueues(std::string folder, std::uint64_t max_bytes, QueueSync sync) {
  disk_.folder = std::move(folder);
  disk_.max_bytes = max_bytes;
  disk_.sync = sync;
}

void JetStreamTargets::OpenSavedQueues() {
  for (auto& [key, target] : targets_)
    if (target->Disk() != nullptr) target->SendSaved();
}

void JetStreamTargets::EndBatch() {
  for (auto& [key, target] : targets_)
    if (target->Disk() != nullptr) target->Synced();
}

JetStreamTargets::~JetStreamTargets() = default;

JetStreamTargets::Target& JetStreamTargets::Attach(const std::string& key, const NatsConnectSettings& settings) {
  auto it = targets_.find(key);
  if (it == targets_.end()) it = targets_.emplace(key, std::make_unique<Target>(*this, key, settings)).first;
  if (it->second->Disk() != nullptr && !sync_timer_.Enabled()) {
    sync_timer_.SetInterval(kSyncTickMs);
    sync_timer_.SetEnabled(true);
  }
  return *it->second;
}

void JetStreamTargets::Publish(Target& target, std::string subject, std::string body) {
  target.Publish(std::move(subject), std::move(body));
}

std::uint64_t JetStreamTargets::Flush(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto pending = [this] {
    std::uint64_t n = 0;
    for (auto& [key, target] : targets_) n += target->Queue().Depth();
    return n;
  };
  while (pending() > 0 && std::chrono::steady_clock::now() < deadline) loop_.RunFor(std::chrono::milliseconds(10));
  const std::uint64_t unsent = pending();
  sync_timer_.SetEnabled(false);
  for (auto& [key, target] : targets_) target->ReportAtExit();
  // The reports are handlers of their own: they run now, before the loop ends.
  loop_.Poll();
  return unsent;
}

void JetStreamTargets::ForEachTarget(
    const std::function<void(const std::string&, const PublishQueue::Counts&, const DiskQueue*)>& visit) const {
  for (const auto& [key, target] : targets_)
    visit(key, target->Queue().GetCounts(), target->Disk() != nullptr ? &target->Disk()->Disk() : nullptr);
}

}  // namespace hv
