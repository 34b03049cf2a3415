// The messages of one JetStream connection on their way to the stream: held
// in order until the stream acknowledges each, with a bounded window of
// publications awaiting their acknowledgement. A message leaves only when
// acknowledged; one whose publication fails (an error, no acknowledgement
// in time, the connection gone) is published again, in order, with the
// later messages that were in flight after it.
//
// Order across a failure: with many publications in flight, a resend of
// the failed one would be stored behind later ones still on their way (the
// stream answers "no responders" to the first publications after a
// restart, then stores the next ones). So a failure or a reconnect starts a
// recovery: the queue waits until every publication in flight has its
// result, then publishes the first unacknowledged message alone, again
// after each failure, and opens the window only once the stream has
// acknowledged it.
//
// Where the messages wait is a PublishStore: in memory (bounded) here, or
// on disk (daemon/jetstream/disk_publish_store.h) behind the same
// interface. A publication's token names the message by its place in the
// queue since the queue was made, not by its id, because messages kept on
// disk by an earlier run carry that run's ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace hv {

struct PendingMessage {
  std::uint64_t sequence = 0;  // the "SEQ" of its Nats-Msg-Id; 1, 2, ... in a run
  std::string subject;
  std::string body;
  // The whole Nats-Msg-Id when the store holds it (a message read back from
  // the disk, perhaps of an earlier run); empty: this run's prefix and
  // `sequence`.
  std::string msg_id;
  // What the queue keeps of its publication.
  enum class State : std::uint8_t { kUnsent, kSent, kAcked } state = State::kUnsent;
  std::uint16_t tries = 0;  // publications so far
};

class PublishStore {
 public:
  virtual ~PublishStore() = default;
  // Appends a message at the end; false (the message is not kept) when full.
  virtual bool Append(PendingMessage message) = 0;
  // The messages at hand (At reaches them), oldest first.
  virtual std::size_t Size() const = 0;
  // The index-th message from the oldest.
  virtual PendingMessage& At(std::size_t index) = 0;
  virtual void PopFront() = 0;
  // Brings more of what is held within reach of At (a store that keeps
  // only the front in memory); called before messages are sent.
  virtual void Refill() {}
  // Every message held, those not at hand too.
  virtual std::uint64_t Held() const { return Size(); }
  // Messages the store itself dropped (a bound of its own).
  virtual std::uint64_t Dropped() const { return 0; }
};

// The store in memory, bounded by messages and by the bytes of their bodies
// and subjects: the first bound reached holds.
class MemoryPublishStore final : public PublishStore {
 public:
  MemoryPublishStore(std::size_t max_messages, std::size_t max_bytes)
      : max_messages_(max_messages), max_bytes_(max_bytes) {}
  bool Append(PendingMessage message) override;
  std::size_t Size() const override { return messages_.size(); }
  PendingMessage& At(std::size_t index) override { return messages_[index]; }
  void PopFront() override;

 private:
  std::deque<PendingMessage> messages_;
  std::size_t max_messages_;
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
};

class PublishQueue {
 public:
  struct Counts {
    std::uint64_t depth = 0;      // messages held (in flight included)
    std::uint64_t in_flight = 0;  // publications awaiting their result
    std::uint64_t acked = 0;      // messages the stream acknowledged
    std::uint64_t resent = 0;     // publications of a message that had been published before
    std::uint64_t dropped = 0;    // messages refused by the full store
  };
  // Publishes one message; false when it could not go now (the connection
  // is not up): sending stops until the next Send.
  using Publisher = std::function<bool(std::uint64_t token, const PendingMessage& message)>;

  PublishQueue(std::unique_ptr<PublishStore> store, std::size_t window);

  // Queues a message under the next sequence number; false when the store
  // is full and the message is dropped (counted).
  bool Add(std::string subject, std::string body);
  // Publishes the unsent messages in order while the window has room (one
  // at a time, after nothing is in flight, while recovering).
  void Send(const Publisher& publish);
  // The result of the publication of `token`: an acknowledgement, or a
  // failure. A failure of a message's latest publication makes it and every
  // later message in flight unsent again; the result of an earlier
  // publication only frees its place in the window (an acknowledgement
  // still counts: the stream holds the message). True when a failure made
  // messages unsent (the caller sends again after a pause).
  bool Result(std::uint64_t token, bool ok);
  // The connection came back: every message in flight is sent again.
  void SendAllAgain();

  Counts GetCounts() const;
  std::uint64_t Depth() const { return store_->Held(); }
  PublishStore& Store() { return *store_; }
  bool Recovering() const { return recovering_; }

  // The token of a publication: the message's place in the queue (1 for the
  // first message the queue ever held) and the try, so that a late result
  // of an earlier try is told from the latest one's.
  static std::uint64_t Token(std::uint64_t place, std::uint16_t tries) { return place << 16 | tries; }

 private:
  void MarkUnsentFrom(std::size_t index);
  void PopAcked();

  std::unique_ptr<PublishStore> store_;
  std::size_t window_;
  std::uint64_t next_sequence_ = 1;
  std::uint64_t popped_ = 0;  // messages gone from the front: the place of At(0) is popped_ + 1
  std::size_t next_ = 0;  // index of the first message that may be unsent
  Counts counts_;
  bool recovering_ = false;
  std::uint64_t recovery_token_ = 0;  // the one publication out while recovering; 0 when none
};

}  // namespace hv
