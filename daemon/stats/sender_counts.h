// Messages per sender address for the busiest senders only: a table of at
// most a few hundred entries, so that a flood of forged addresses costs a
// bounded amount of memory. A new sender in a full table takes the place of
// the least busy one and starts from its count plus one (the "space saving"
// rule), so a sender that keeps talking always gets in and the busiest
// senders' counts are exact or over by at most what they inherited.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hv {

class SenderCounts {
 public:
  static constexpr std::size_t kDefaultCapacity = 256;
  struct Entry {
    std::string address;
    std::uint64_t messages = 0;
    std::int64_t last_seen_ms = 0;  // Unix milliseconds
  };

  explicit SenderCounts(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // One message from `address` at `now_ms`.
  void Count(std::string_view address, std::int64_t now_ms);
  // The senders held, busiest first.
  std::vector<Entry> Busiest() const;
  std::size_t Size() const { return entries_.size(); }

 private:
  std::size_t capacity_;
  std::vector<Entry> entries_;
  // Address -> position in entries_. Keyed by an owned copy; looked up by
  // view through a transparent hash, so a known sender costs no allocation.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
  // Where the search for the least busy entry of a full table goes on:
  // every entry before least_from_ counts more than least_messages_, and
  // counts only grow, so the first entry from there that counts
  // least_messages_ is the first least busy one. A sender not in the table
  // then costs a step or two instead of a scan of the table (with more
  // senders than room, nearly every message).
  std::size_t least_from_ = 0;
  std::uint64_t least_messages_ = 0;
  std::size_t FirstLeastBusy();
};

}  // namespace hv
