// The HTTP view's ring of messages.
#include "daemon/http/message_history.h"

#include <algorithm>
#include <utility>

namespace hv {

namespace {

// What a slot used again may keep of the storage of its last message.
constexpr std::size_t kKeptSlotBytes = sizeof(ViewMessage) + 2048;

// Gives the storage of a slot's strings back. Assigning an empty message
// would keep it: a string assigned a short text keeps its buffer.
void Release(ViewMessage& slot) {
  const ViewMessage gone = std::move(slot);
  slot = ViewMessage{};
}

}  // namespace

void MessageHistory::Add(ViewMessage message) {
  if (max_messages_ == 0) return;
  Slot() = std::move(message);
  Settle();
}

const ViewMessage& MessageHistory::Add(const MessageRecord& record, std::uint64_t id) {
  if (max_messages_ == 0) {
    FillViewMessage(scratch_, record, id);
    return scratch_;
  }
  ViewMessage& slot = Slot();
  FillViewMessage(slot, record, id);
  Settle();
  return slot;
}

ViewMessage& MessageHistory::Slot() {
  if (slots_.capacity() == 0) slots_.reserve(max_messages_);  // never moved as it grows
  if (count_ == slots_.size() && slots_.size() < max_messages_) {
    // Room to grow: the new slot goes after the newest, so the ring is
    // first put in order (only after the byte bound dropped the oldest).
    if (first_ != 0) std::rotate(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(first_), slots_.end());
    first_ = 0;
    ++count_;
    return slots_.emplace_back();
  }
  if (count_ == slots_.size()) {
    // Full: the oldest's slot, its strings' storage kept unless a long
    // message left it large (a slot must not keep 64 KiB for a line of 100).
    ViewMessage& oldest = slots_[first_];
    bytes_ -= oldest.Bytes();
    if (oldest.Bytes() > kKeptSlotBytes) Release(oldest);
    first_ = (first_ + 1) % slots_.size();
    return oldest;
  }
  ++count_;
  return slots_[(first_ + count_ - 1) % slots_.size()];
}

void MessageHistory::Settle() {
  bytes_ += Newest(0).Bytes();
  // The newest stays: one message is far below the byte bound.
  while (count_ > 1 && bytes_ > max_bytes_) {
    bytes_ -= slots_[first_].Bytes();
    Release(slots_[first_]);
    first_ = (first_ + 1) % slots_.size();
    --count_;
  }
}

std::vector<const ViewMessage*> MessageHistory::Latest(const ViewFilter& filter, std::size_t limit) const {
  std::vector<const ViewMessage*> found;
  for (std::size_t age = 0; age < count_ && found.size() < limit; ++age)
    if (const ViewMessage& message = Newest(age); filter.Matches(message)) found.push_back(&message);
  std::reverse(found.begin(), found.end());
  return found;
}

}  // namespace hv
