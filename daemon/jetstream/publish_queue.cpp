// The window of JetStream publications and their acknowledgements.
#include "daemon/jetstream/publish_queue.h"

namespace hv {

// Holds messages in order from Add until they are acknowledged, and publishes them through a
// callback. Send walks next_ forward over the store; Result takes each outcome by its token and
// either pops acknowledged messages from the front or moves next_ back to the failed one. Neither
// Result nor SendAllAgain publishes anything, so a Send has to follow them.
bool MemoryPublishStore::Append(PendingMessage message) {
  const std::size_t size = message.subject.size() + message.body.size();
  if (messages_.size() >= max_messages_ || bytes_ + size > max_bytes_) return false;
  bytes_ += size;
  messages_.push_back(std::move(message));
  return true;
}

// Needs a message in the store, with subject and body as long as when Append counted them, or
// bytes_ drifts.
void MemoryPublishStore::PopFront() {
  bytes_ -= messages_.front().subject.size() + messages_.front().body.size();
  messages_.pop_front();
}

PublishQueue::PublishQueue(std::unique_ptr<PublishStore> store, std::size_t window)
    : store_(std::move(store)), window_(window) {}

bool PublishQueue::Add(std::string subject, std::string body) {
  PendingMessage message;
  message.sequence = next_sequence_;
  message.subject = std::move(subject);
  message.body = std::move(body);
  if (!store_->Append(std::move(message))) {
    ++counts_.dropped;
    return false;
  }
  // Advanced only once the store took the message, so a refused one leaves no gap in the numbers.
  ++next_sequence_;
  return true;
}

void PublishQueue::Send(const Publisher& publish) {
  // While recovering, a publication still out may yet be stored: the first
  // unacknowledged message goes only when none is, and alone.
  const std::size_t window = recovering_ ? 1 : window_;
  if (recovering_ && counts_.in_flight != 0) return;
  store_->Refill();
  while (next_ < store_->Size() && counts_.in_flight < window) {
    PendingMessage& message = store_->At(next_);
    if (message.state == PendingMessage::State::kUnsent) {
      const std::uint16_t tries = static_cast<std::uint16_t>(message.tries + 1);
      // With popped_ 10 and next_ 2 the place is 13, and the first try's token is 13 * 65536 + 1 =
      // 851969.
      const std::uint64_t token = Token(popped_ + next_ + 1, tries);
      // Nothing has changed yet, so the next Send begins with this same message.
      if (!publish(token, message)) return;
      if (message.tries != 0) ++counts_.resent;
      message.tries = tries;
      message.state = PendingMessage::State::kSent;
      ++counts_.in_flight;
      if (recovering_) recovery_token_ = token;
    }
    ++next_;
  }
}

bool PublishQueue::Result(std::uint64_t token, bool ok) {
  // Comes before the checks because a late or outdated result frees its place in the window too.
  if (counts_.in_flight != 0) --counts_.in_flight;
  const std::uint64_t place = token >> 16;
  const auto tries = static_cast<std::uint16_t>(token & 0xffff);
  if (place <= popped_ || place - popped_ > store_->Size()) return false;  // gone already
  const std::size_t index = static_cast<std::size_t>(place - popped_ - 1);
  PendingMessage& message = store_->At(index);
  if (ok) {
    if (message.state != PendingMessage::State::kAcked) ++counts_.acked;
    message.state = PendingMessage::State::kAcked;
    // An acknowledgement of an earlier publication may pop its message but leaves the recovery
    // running.
    if (token == recovery_token_) {
      recovering_ = false;
      recovery_token_ = 0;
    }
    PopAcked();
    return false;
  }
  if (message.state != PendingMessage::State::kSent || message.tries != tries) return false;
  MarkUnsentFrom(index);
  return true;
}

void PublishQueue::SendAllAgain() { MarkUnsentFrom(0); }

void PublishQueue::MarkUnsentFrom(std::size_t index) {
  recovering_ = true;
  recovery_token_ = 0;
  // If indexes 0 to 3 were sent, 2 is acknowledged and 1 fails, then 1 and 3 become unsent, 2
  // stays acknowledged and next_ goes from 4 to 1. in_flight stays, as Result lowers it for each
  // publication.
  for (std::size_t i = index; i < next_ && i < store_->Size(); ++i) {
    PendingMessage& message = store_->At(i);
    if (message.state == PendingMessage::State::kSent) message.state = PendingMessage::State::kUnsent;
  }
  if (index < next_) next_ = index;
}

void PublishQueue::PopAcked() {
  // A message acknowledged behind an unacknowledged one waits here. popped_ and next_ shift
  // together, so tokens still find their messages.
  while (store_->Size() != 0 && store_->At(0).state == PendingMessage::State::kAcked) {
    store_->PopFront();
    ++popped_;
    if (next_ != 0) --next_;
  }
}

PublishQueue::Counts PublishQueue::GetCounts() const {
  Counts counts = counts_;
  counts.depth = store_->Held();
  counts.dropped += store_->Dropped();
  return counts;
}

}  // namespace hv
