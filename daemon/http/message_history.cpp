// The HTTP view's ring of messages.
#include "daemon/http/message_history.h"

#include <algorithm>

namespace hv {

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
  FillViewMessage(Slot(), record, id);
  Settle();
  return messages_.back();
}

ViewMessage& MessageHistory::Slot() {
  if (messages_.size() < max_messages_) return messages_.emplace_back();
  bytes_ -= messages_.front().Bytes();
  messages_.push_back(std::move(messages_.front()));
  messages_.pop_front();
  return messages_.back();
}

void MessageHistory::Settle() {
  bytes_ += messages_.back().Bytes();
  // The newest stays: one message is far below the byte bound.
  while (messages_.size() > 1 && bytes_ > max_bytes_) {
    bytes_ -= messages_.front().Bytes();
    messages_.pop_front();
  }
}

std::vector<const ViewMessage*> MessageHistory::Latest(const ViewFilter& filter, std::size_t limit) const {
  std::vector<const ViewMessage*> found;
  for (auto it = messages_.rbegin(); it != messages_.rend() && found.size() < limit; ++it)
    if (filter.Matches(*it)) found.push_back(&*it);
  std::reverse(found.begin(), found.end());
  return found;
}

}  // namespace hv
