// The per-host minute counts of the page's chart.
#include "daemon/http/host_rates.h"

#include <algorithm>

namespace hv {

namespace {

// Counts messages per host in a ring of 60 one-minute counters, where a minute's slot is its
// remainder by 60. A ring covers last_minute and the 59 minutes before it. Count moves the ring
// forward with Advance before adding, so that a slot never mixes two hours. Total and Busiest only
// read, and leave out minutes outside the ring or the hour asked for.
std::size_t SlotOf(std::int64_t minute) {
  const std::int64_t m = minute % HostRates::kMinutes;
  return static_cast<std::size_t>(m < 0 ? m + HostRates::kMinutes : m);
}

}  // namespace

void HostRates::Advance(Slots& slots, std::int64_t minute) {
  if (minute <= slots.last_minute) return;
  if (minute - slots.last_minute >= kMinutes) {
    slots.counts.fill(0);
  } else {
    // From last minute 100 to 103, slots 41, 42 and 43 are cleared; they still held the counts of
    // an hour earlier.
    for (std::int64_t m = slots.last_minute + 1; m <= minute; ++m) slots.counts[SlotOf(m)] = 0;
  }
  slots.last_minute = minute;
}

// With last_minute 100 and `minute` 110, this adds up minutes 51 to 100.
std::uint64_t HostRates::Total(const Slots& slots, std::int64_t minute) {
  if (minute - slots.last_minute >= kMinutes) return 0;
  std::uint64_t total = 0;
  // Minutes before the hour that ends with `minute` no longer count.
  for (std::int64_t m = std::max(slots.last_minute - kMinutes + 1, minute - kMinutes + 1); m <= slots.last_minute; ++m)
    total += slots.counts[SlotOf(m)];
  return total;
}

void HostRates::Count(const std::string& host, std::int64_t minute) {
  auto found = hosts_.find(host);
  if (found == hosts_.end()) {
    if (max_hosts_ == 0) return;
    if (hosts_.size() >= max_hosts_) {
      auto quietest = hosts_.begin();
      std::uint64_t least = Total(quietest->second, minute);
      // The scan stops at a host with a total of zero, since none can be lower.
      for (auto it = std::next(hosts_.begin()); it != hosts_.end() && least != 0; ++it) {
        const std::uint64_t total = Total(it->second, minute);
        if (total < least) {
          least = total;
          quietest = it;
        }
      }
      hosts_.erase(quietest);
    }
    found = hosts_.emplace(host, Slots{}).first;
    found->second.last_minute = minute;
  }
  Advance(found->second, minute);
  // A late message still counts while its minute is in the ring. With last_minute 100, minute 41
  // counts, but 40 would land in the slot of minute 100.
  if (minute > found->second.last_minute - kMinutes) ++found->second.counts[SlotOf(minute)];
}

std::vector<HostRates::Row> HostRates::Busiest(std::int64_t minute, std::size_t top) const {
  std::vector<Row> rows;
  for (const auto& [host, slots] : hosts_) {
    Row row;
    row.host = host;
    for (int i = 0; i < kMinutes; ++i) {
      const std::int64_t m = minute - kMinutes + 1 + i;
      if (m <= slots.last_minute && m > slots.last_minute - kMinutes) row.counts[static_cast<std::size_t>(i)] = slots.counts[SlotOf(m)];
      row.total += row.counts[static_cast<std::size_t>(i)];
    }
    if (row.total != 0) rows.push_back(std::move(row));
  }
  // Equal totals are ordered by name, so the result does not depend on the map's order.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.total > b.total || (a.total == b.total && a.host < b.host); });
  if (rows.size() > top) rows.resize(top);
  return rows;
}

}  // namespace hv
