// Messages that wait for their sender's name: who waits, with what, until
// when, and the bounds that make a sender stop waiting early. The daemon
// runs the look-ups and routes what a wait releases.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/datetime.h"

namespace hv {

class NameWaits {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a message waits for its sender's name before the sender's
  // address stands for it, and the bounds of what waits. A waiting message
  // keeps only its datagram (at most --max-message-size bytes), so the
  // bounds hold the memory of waiting work near 8 MB at worst by default
  // (64 MB with the largest size).
  static constexpr std::chrono::milliseconds kWait{1000};
  static constexpr std::size_t kMaxPerSender = 256;
  static constexpr std::size_t kMaxTotal = 1024;
  // Senders whose look-up is queued or running. More queued look-ups than a
  // name server answers within kWait would only name messages that were
  // already logged under the address.
  static constexpr std::size_t kMaxSenders = 1024;

  // A message kept compactly while it waits: the datagram is read again when
  // it is routed, with the time stamp it had when it came. Repeats of it
  // dropped while it waited are counted after it.
  struct Message {
    std::string raw;
    DateTime time_stamp;
    int repeats_after = 0;
  };
  using Messages = std::vector<Message>;
  struct Wait {
    Messages messages;
    Clock::time_point deadline;
    bool fell_back = false;  // the wait ran out: the address stands for the name
  };

  // The sender's wait (its look-up is queued or running), or null.
  Wait* Find(const std::string& address);
  bool Has(const std::string& address) const { return waits_.contains(address); }
  // No further sender can start a look-up.
  bool Full() const { return waits_.size() >= kMaxSenders; }
  // A sender's first message waits from `now` until now + kWait.
  Wait& Begin(const std::string& address, Clock::time_point now);
  // A known sender's name is asked again: its messages do not wait meanwhile.
  void BeginRefresh(const std::string& address) { waits_[address].fell_back = true; }
  // Queues a message; false when a bound is reached (nothing is queued, and
  // the sender must stop waiting, its queue first).
  bool Add(Wait& wait, Message message);
  // The answer came: the wait ends and gives its messages.
  Messages End(const std::string& address);
  // The sender stops waiting: its later messages go under the address until
  // the answer comes. Gives the messages that waited.
  Messages FallBack(Wait& wait);
  // The next sender whose wait ran out by `now` and has not fallen back yet
  // (its address in `address`), or null when there is none.
  Wait* NextOverdue(Clock::time_point now, std::string& address);
  bool HasDeadlines() const { return !deadlines_.empty(); }
  // The last message the sender has waiting, or null.
  Message* LastWaiting(const std::string& address);
  // Messages that wait, in all.
  std::size_t Total() const { return total_; }

 private:
  std::unordered_map<std::string, Wait> waits_;
  // Deadlines of the waits in the order they began (so in time order).
  std::deque<std::pair<std::string, Clock::time_point>> deadlines_;
  std::size_t total_ = 0;
};

}  // namespace hv
