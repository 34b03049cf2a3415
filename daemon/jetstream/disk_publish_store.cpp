// The JetStream queue on disk: its records, the front held in memory, and
// the fall back to memory while the disk fails.
#include "daemon/jetstream/disk_publish_store.h"

#include <utility>

#include "daemon/jetstream/publisher_id.h"

namespace hv {

namespace {
// A record: "J1 MSGID SUBJECTSIZE\n", the subject, then the body.
constexpr std::string_view kRecordMark = "J1 ";
}  // namespace

std::string DiskPublishStore::Encode(const PendingMessage& message, std::string_view msg_id) {
  std::string record(kRecordMark);
  record.append(msg_id);
  record += ' ';
  record += std::to_string(message.subject.size());
  record += '\n';
  record += message.subject;
  record += message.body;
  return record;
}

bool DiskPublishStore::Decode(std::string_view record, PendingMessage& message) {
  if (record.substr(0, kRecordMark.size()) != kRecordMark) return false;
  record.remove_prefix(kRecordMark.size());
  const std::size_t blank = record.find(' ');
  const std::size_t end = record.find('\n');
  if (blank == 0 || blank == std::string_view::npos || end == std::string_view::npos || end < blank + 2 ||
      end > blank + 11)
    return false;
  std::size_t subject_size = 0;
  for (const char c : record.substr(blank + 1, end - blank - 1)) {
    if (c < '0' || c > '9') return false;
    subject_size = subject_size * 10 + static_cast<std::size_t>(c - '0');
  }
  if (subject_size == 0 || record.size() - end - 1 < subject_size) return false;
  message = PendingMessage{};
  message.msg_id.assign(record.substr(0, blank));
  message.subject.assign(record.substr(end + 1, subject_size));
  message.body.assign(record.substr(end + 1 + subject_size));
  return true;
}

DiskPublishStore::DiskPublishStore(Settings settings, std::function<void(const std::string&)> report)
    : settings_(std::move(settings)), report_(std::move(report)), disk_(settings_.disk, report_) {}

bool DiskPublishStore::Append(PendingMessage message) {
  if (message.msg_id.empty()) message.msg_id = MessageId(settings_.id_prefix, message.sequence);
  // Once a message waits in memory, the later ones follow it: order holds.
  if (!memory_.empty() || std::chrono::steady_clock::now() < disk_off_until_)
    return AppendToMemory(std::move(message));
  record_ = Encode(message, message.msg_id);
  fresh_ = true;
  if (disk_.Append(record_)) return true;
  // The failed write gave back the records it held: this one among them,
  // unless it failed before this one was taken.
  std::vector<std::string> unwritten = disk_.TakeUnwritten();
  const bool taken = !unwritten.empty() && unwritten.back() == record_;
  for (const std::string& record : unwritten) {
    PendingMessage held;
    if (Decode(record, held)) {
      memory_bytes_ += Bytes(held);
      memory_.push_back(std::move(held));
    }
  }
  disk_off_until_ = std::chrono::steady_clock::now() + settings_.disk_retry;
  return taken || AppendToMemory(std::move(message));
}

bool DiskPublishStore::AppendToMemory(PendingMessage message) {
  const std::size_t size = Bytes(message);
  if (memory_.size() >= settings_.max_memory_messages || memory_bytes_ + size > settings_.max_memory_bytes)
    return false;
  memory_bytes_ += size;
  memory_.push_back(std::move(message));
  return true;
}

void DiskPublishStore::TakeUnwritten() {
  std::vector<std::string> unwritten = disk_.TakeUnwritten();
  if (unwritten.empty()) return;
  // They are the newest on disk, so they go after nothing that waits in
  // memory: memory is empty while the disk is written.
  for (const std::string& record : unwritten) {
    PendingMessage held;
    if (Decode(record, held)) {
      memory_bytes_ += Bytes(held);
      memory_.push_back(std::move(held));
    }
  }
  disk_off_until_ = std::chrono::steady_clock::now() + settings_.disk_retry;
}

void DiskPublishStore::Refill() {
  while (at_hand_.size() < kMaxAtHand && at_hand_bytes_ < kMaxAtHandBytes) {
    if (disk_.Unread() > 0) {
      if (fresh_) break;  // not written yet: read once Sync has written it
      const bool read = disk_.ReadNext(record_);
      TakeUnwritten();  // reading the last segment writes what waits for it
      if (!read) {
        if (disk_.Unread() > 0) break;  // unreadable for now: tried again later
        continue;
      }
      PendingMessage message;
      if (!Decode(record_, message)) {
        ++unreadable_;
        Report("JetStream queue \"" + settings_.disk.folder + "\" (" + settings_.disk.name +
               "): skipped a record of " + std::to_string(record_.size()) + " bytes that is not a message");
        // Never published: it leaves the disk in its turn, as done.
        if (at_hand_.empty()) {
          disk_.DropOldest();
          continue;
        }
        message.state = PendingMessage::State::kAcked;
      }
      at_hand_bytes_ += Bytes(message);
      at_hand_.push_back(Entry{std::move(message), true});
      continue;
    }
    if (memory_.empty()) break;
    memory_bytes_ -= Bytes(memory_.front());
    at_hand_bytes_ += Bytes(memory_.front());
    at_hand_.push_back(Entry{std::move(memory_.front()), false});
    memory_.pop_front();
  }
}

void DiskPublishStore::PopFront() {
  Entry& entry = at_hand_.front();
  if (entry.on_disk) disk_.DropOldest();
  at_hand_bytes_ -= Bytes(entry.message);
  at_hand_.pop_front();
}

void DiskPublishStore::Sync() {
  disk_.Sync();
  fresh_ = false;
  TakeUnwritten();
}

std::uint64_t DiskPublishStore::SaveMemory() {
  std::vector<std::string> records;
  for (const Entry& entry : at_hand_)
    if (!entry.on_disk && entry.message.state != PendingMessage::State::kAcked)
      records.push_back(Encode(entry.message, entry.message.msg_id));
  for (const PendingMessage& message : memory_) records.push_back(Encode(message, message.msg_id));
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (disk_.Append(records[i])) continue;
    // What the failed write gave back is lost, and so is what was not tried.
    const std::vector<std::string> unwritten = disk_.TakeUnwritten();
    const bool taken = !unwritten.empty() && unwritten.back() == records[i];
    return unwritten.size() + records.size() - i - (taken ? 1 : 0);
  }
  disk_.Sync();
  return disk_.TakeUnwritten().size();
}

}  // namespace hv
