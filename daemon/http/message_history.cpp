// The HTTP view's ring of messages.
#include "daemon/http/message_history.h"

#include <algorithm>

namespace hv {

void MessageHistory::Add(ViewMessage message) {
  if (max_messages_ == 0) return;
  bytes_ += message.Bytes();
  messages_.push_back(std::move(message));
  while (!messages_.empty() && (messages_.size() > max_messages_ || bytes_ > max_bytes_)) {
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
