// --rate-limit BURST/SECONDS: at most BURST messages from one sender address
// in a window of SECONDS. A fixed window: it opens with the first message of
// a sender after its previous window closed, and holds BURST messages; more
// in it are dropped and counted for that sender. The table of senders is
// bounded (the least recently heard is forgotten first), so that forged
// addresses cannot grow memory, and a known sender costs no allocation.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "daemon/minute_report.h"

namespace hv {

struct RateLimitSetting {
  std::uint32_t burst = 0;
  std::chrono::seconds window{0};
};

// "BURST/SECONDS", both whole numbers from 1 (BURST at most 10 000 000,
// SECONDS at most 86 400); nullopt otherwise.
std::optional<RateLimitSetting> ParseRateLimit(std::string_view text);

class SenderRateLimit {
 public:
  using Clock = MinuteReport::Clock;
  static constexpr std::size_t kDefaultCapacity = 4096;

  explicit SenderRateLimit(RateLimitSetting setting, std::size_t capacity = kDefaultCapacity);

  // A report of messages that the limit dropped: "N messages from ADDR
  // dropped by the rate limit ...".
  using Report = std::function<void(std::string_view text)>;

  // Whether a message from `sender` at `now` passes. A drop is counted; the
  // report of a sender's drops goes to `report` with its next message once
  // due (see MinuteReport), at a Sweep, and when the sender leaves the table.
  bool Admit(std::string_view sender, Clock::time_point now, const Report& report);

  // Tells the drops of every sender whose report is due at `now`, so that
  // a sender that falls silent after a flood has its count told within a
  // minute too. Whether drops wait for a later report.
  bool Sweep(Clock::time_point now, const Report& report);

  std::size_t Size() const { return index_.size(); }

 private:
  struct Sender {
    std::string address;
    Clock::time_point window_start{};
    std::uint32_t in_window = 0;
    MinuteReport dropped;
    std::uint32_t newer = kNone;  // the list from most to least recently heard
    std::uint32_t older = kNone;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  static constexpr std::uint32_t kNone = 0xffffffffu;

  std::uint32_t Find(std::string_view sender, Clock::time_point now, const Report& report);
  void Unlink(std::uint32_t i);
  void PushNewest(std::uint32_t i);
  void TellDrops(Sender& sender, Clock::time_point now, const Report& report);

  RateLimitSetting setting_;
  std::size_t capacity_;
  std::vector<Sender> senders_;
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> index_;
  std::uint32_t newest_ = kNone;
  std::uint32_t oldest_ = kNone;
};

}  // namespace hv
