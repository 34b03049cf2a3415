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
  // Full: the least busy gives way. A scan of a few hundred counts, only
  // for a sender that is not in the table.
  const auto least = std::min_element(entries_.begin(), entries_.end(),
                                      [](const Entry& a, const Entry& b) { return a.messages < b.messages; });
  const std::size_t position = static_cast<std::size_t>(least - entries_.begin());
  index_.erase(least->address);
  least->address.assign(address);
  ++least->messages;
  least->last_seen_ms = now_ms;
  index_.emplace(least->address, position);
}

std::vector<SenderCounts::Entry> SenderCounts::Busiest() const {
  std::vector<Entry> sorted = entries_;
  std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
    return a.messages != b.messages ? a.messages > b.messages : a.address < b.address;
  });
  return sorted;
}

}  // namespace hv
