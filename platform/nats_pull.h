// A durable pull consumer of a NATS JetStream stream, read on a thread of
// its own (libnats on Linux). Each fetched batch is handed to a handler on
// that thread; the next batch is fetched only once the batch before it is
// done, so that what waits unacknowledged is bounded by one batch. The
// Windows build has no NATS client: Available() is false there.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/nats_sign_in.h"

namespace hv {

// TLS and sign-in as the JetStream publisher's (NatsSignIn).
struct NatsPullSettings : NatsSignIn {
  std::vector<std::string> servers;  // "nats://HOST:PORT" or "tls://HOST:PORT", tried in turn
  std::string stream;
  std::string consumer;                                           // durable name; made when the stream has none of it
  int batch = 256;                                                // most messages per fetch
  int max_ack_pending = 1024;                                     // of a consumer this makes
  std::chrono::milliseconds ack_wait = std::chrono::seconds(30);  // of a consumer this makes
  std::chrono::milliseconds fetch_wait = std::chrono::seconds(1);
};

class NatsPullConsumer {
 public:
  // One fetched message; acknowledged (or refused) at most once, from any thread.
  class Message {
   public:
    Message(Message&&) noexcept;
    Message& operator=(Message&&) noexcept;
    ~Message();
    std::string_view Body() const;
    // Done: the stream forgets it for this consumer.
    void Ack();
    // Never to be delivered again (a body that can never be read).
    void Term();
    // To be delivered again after `delay`.
    void Nak(std::chrono::milliseconds delay);

   private:
    friend class NatsPullConsumer;
    Message(void* msg, std::shared_ptr<void> session) : msg_(msg), session_(std::move(session)) {}
    void* msg_ = nullptr;
    // What the message needs to be acknowledged (its connection).
    std::shared_ptr<void> session_;
  };
  using Batch = std::vector<Message>;

  // on_batch: a fetched batch, on the consumer's thread; the consumer waits
  // for BatchDone before the next fetch. on_status: a text on a change of
  // state ("connected to ...", "cannot ...: why"), on the consumer's thread.
  NatsPullConsumer(NatsPullSettings settings, std::function<void(Batch)> on_batch,
                   std::function<void(std::string)> on_status);
  ~NatsPullConsumer();  // stops
  NatsPullConsumer(const NatsPullConsumer&) = delete;
  NatsPullConsumer& operator=(const NatsPullConsumer&) = delete;

  // Starts the thread; it connects, reconnects round the servers with a
  // growing pause (up to 5 s), and fetches until Stop.
  void Start();
  // Ends the thread; messages not acknowledged by then come again to a
  // consumer of the same durable name after the consumer's ack wait.
  void Stop();
  // The batch last handed over is done: the next fetch may start.
  void BatchDone();

  // Whether this build has a NATS client.
  static bool Available();

 public:
  struct State;  // the platform's

 private:
  std::unique_ptr<State> state_;
};

}  // namespace hv
