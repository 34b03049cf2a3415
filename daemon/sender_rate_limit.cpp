// The per-sender rate limit and its bounded table of senders.
#include "daemon/sender_rate_limit.h"

namespace hv {

namespace {

// A whole number from 1 to `max`, digits only.
std::optional<std::uint32_t> Count(std::string_view text, std::uint32_t max) {
  // Nine digits at most keep the value within 32 bits, so the multiplication below cannot
  // overflow; leading zeros count as digits.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value < 1 || value > max) return std::nullopt;
  return value;
}

}  // namespace

// "100/60" gives a burst of 100 in 60 seconds. Only the first slash divides, so "1/2/3" fails on
// the slash left in the second number.
std::optional<RateLimitSetting> ParseRateLimit(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint32_t> burst = Count(text.substr(0, slash), 10000000);
  const std::optional<std::uint32_t> seconds = Count(text.substr(slash + 1), 86400);
  if (!burst || !seconds) return std::nullopt;
  return RateLimitSetting{*burst, std::chrono::seconds(*seconds)};
}

// At least one slot, because a full table reuses oldest_, which must then name a sender.
SenderRateLimit::SenderRateLimit(RateLimitSetting setting, std::size_t capacity)
    : setting_(setting), capacity_(capacity < 1 ? 1 : capacity) {
  senders_.reserve(capacity_);
  index_.reserve(capacity_);
}

bool SenderRateLimit::Admit(std::string_view address, Clock::time_point now, const Report& report) {
  Sender& sender = senders_[Find(address, now, report)];
  // With a window of 60 s opened at second 0, a message at second 59 still counts in it and one at
  // second 60 opens the next.
  if (now - sender.window_start >= setting_.window) {
    sender.window_start = now;
    sender.in_window = 0;
  }
  const bool admitted = sender.in_window < setting_.burst;
  if (admitted)
    ++sender.in_window;
  else
    sender.dropped.Count();
  // Asked for admitted messages too, so that a sender back within its limit still gets its earlier
  // drops told.
  if (sender.dropped.Due(now)) TellDrops(sender, now, report);
  return admitted;
}

// Walks the slots without touching the list, since a sweep is no sign of life from a sender.
bool SenderRateLimit::Sweep(Clock::time_point now, const Report& report) {
  bool waiting = false;
  for (Sender& sender : senders_) {
    if (sender.dropped.Due(now)) TellDrops(sender, now, report);
    waiting = waiting || sender.dropped.Unreported() > 0;
  }
  return waiting;
}

void SenderRateLimit::TellDrops(Sender& sender, Clock::time_point now, const Report& report) {
  const std::uint64_t count = sender.dropped.Take(now);
  report(std::to_string(count) + (count == 1 ? " message from " : " messages from ") + sender.address +
         " dropped by the rate limit (" + std::to_string(setting_.burst) + " in " +
         std::to_string(setting_.window.count()) + " s)");
}

// The sender's slot, most recently heard now. A new sender takes a free slot
// or the one of the sender heard least recently, whose unreported drops are
// told first; its map node is reused, so a full table allocates nothing.
std::uint32_t SenderRateLimit::Find(std::string_view address, Clock::time_point now, const Report& report) {
  if (auto it = index_.find(address); it != index_.end()) {
    // A sender that is already the newest, as in a flood from one address, needs no relinking.
    if (it->second != newest_) {
      Unlink(it->second);
      PushNewest(it->second);
    }
    return it->second;
  }
  std::uint32_t slot;
  // Slots are never given back, only reused, so the next free one is at the end.
  if (senders_.size() < capacity_) {
    slot = static_cast<std::uint32_t>(senders_.size());
    senders_.emplace_back();
    senders_[slot].address.assign(address);
    index_.emplace(senders_[slot].address, slot);
  } else {
    slot = oldest_;
    Sender& old = senders_[slot];
    // Comes before the address is overwritten, as the report names the old one.
    if (old.dropped.Unreported() > 0) TellDrops(old, now, report);
    Unlink(slot);
    // The node is found by the old address, so it has to be taken out before that changes.
    auto node = index_.extract(old.address);
    old.in_window = 0;
    old.dropped = MinuteReport();
    old.address.assign(address);
    node.key().assign(address);
    index_.insert(std::move(node));
  }
  Sender& sender = senders_[slot];
  // This makes the window test in Admit true at once.
  sender.window_start = now - setting_.window;  // the first message opens a window
  PushNewest(slot);
  return slot;
}

// At either end of the list newest_ or oldest_ moves to the neighbour; for a sole entry both
// become kNone.
void SenderRateLimit::Unlink(std::uint32_t i) {
  Sender& s = senders_[i];
  if (s.newer != kNone) senders_[s.newer].older = s.older; else newest_ = s.older;
  if (s.older != kNone) senders_[s.older].newer = s.newer; else oldest_ = s.newer;
  s.newer = s.older = kNone;
}

// The slot must not be linked at this point. In an empty list it becomes the oldest as well.
void SenderRateLimit::PushNewest(std::uint32_t i) {
  Sender& s = senders_[i];
  s.newer = kNone;
  s.older = newest_;
  if (newest_ != kNone) senders_[newest_].newer = i;
  newest_ = i;
  if (oldest_ == kNone) oldest_ = i;
}

}  // namespace hv
