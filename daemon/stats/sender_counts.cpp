// The bounded table of the busiest senders.
#include "daemon/stats/sender_counts.h"

#include <algorithm>

namespace hv {

void SenderCounts::Count(std::string_view address, std::int64_t now_ms) {
  if (auto it = index_.find(address); it != index_.end()) {
    Entry& entry = entries_[it->second];
    ++entry.messages;
    entry.last_seen_ms = now_ms;
    return;
  }
  if (capacity_ == 0) return;
  if (entries_.size() < capacity_) {
    index_.emplace(std::string(address), entries_.size());
    entries_.push_back(Entry{std::string(address), 1, now_ms});
    return;
  }
  // Full: the first least busy gives way.
  const std::size_t position = FirstLeastBusy();
  const auto least = entries_.begin() + static_cast<std::ptrdiff_t>(position);
  index_.erase(least->address);
  least->address.assign(address);
  ++least->messages;
  least->last_seen_ms = now_ms;
  index_.emplace(least->address, position);
}

std::size_t SenderCounts::FirstLeastBusy() {
  for (std::size_t i = least_from_; i < entries_.size(); ++i) {
    if (entries_[i].messages == least_messages_) {
      least_from_ = i + 1;  // this one is about to count one more
      return i;
    }
  }
  // None counts that little any more: the least is found anew.
  const auto least = std::min_element(entries_.begin(), entries_.end(),
                                      [](const Entry& a, const Entry& b) { return a.messages < b.messages; });
  least_messages_ = least->messages;
  const auto position = static_cast<std::size_t>(least - entries_.begin());
  least_from_ = position + 1;
  return position;
}

std::vector<SenderCounts::Entry> SenderCounts::Busiest() const {
  std::vector<Entry> sorted = entries_;
  std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
    return a.messages != b.messages ? a.messages > b.messages : a.address < b.address;
  });
  return sorted;
}

}  // namespace hv
