// The last routed messages the HTTP view shows on load (--http-history N):
// a ring bounded both in messages and in bytes, oldest out first.
#pragma once

#include <cstddef>
#include <vector>

#include "daemon/http/view_filter.h"
#include "daemon/http/view_message.h"

namespace hv {

class MessageRecord;

class MessageHistory {
 public:
  // max_messages 0: keeps nothing.
  MessageHistory(std::size_t max_messages, std::size_t max_bytes) : max_messages_(max_messages), max_bytes_(max_bytes) {}

  void Add(ViewMessage message);
  // The routed message as the view keeps it: filled into the slot of the
  // oldest when the ring is full (its strings' storage used again, so a
  // full ring allocates nothing per message). The reference holds until
  // the next Add.
  const ViewMessage& Add(const MessageRecord& record, std::uint64_t id);
  // The newest `limit` messages that match, oldest first.
  std::vector<const ViewMessage*> Latest(const ViewFilter& filter, std::size_t limit) const;

  std::size_t Size() const { return count_; }
  std::size_t Bytes() const { return bytes_; }
  std::size_t MaxMessages() const { return max_messages_; }

 private:
  // The slot of a new message after the newest: the oldest's when the ring
  // is full. Settle counts it in and drops what the bounds leave out.
  ViewMessage& Slot();
  void Settle();
  // The message `age` places before the newest.
  const ViewMessage& Newest(std::size_t age) const {
    return slots_[(first_ + count_ - 1 - age) % slots_.size()];
  }

  std::size_t max_messages_;
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  // The messages in a ring: `count_` of them from `first_` on (the oldest),
  // wrapping at the end. Slots are made as the ring grows and used again.
  std::vector<ViewMessage> slots_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  ViewMessage scratch_;  // the message of Add when nothing is kept
};

}  // namespace hv
