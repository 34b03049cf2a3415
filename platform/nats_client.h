// A JetStream publisher over the NATS C client (libnats), for the nats://
// action. The library runs its own threads: every callback below is called
// on one of them, and the caller hands the result to its own loop.
// Windows builds have no NATS client (NatsClientAvailable is false).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/nats_sign_in.h"

namespace hv {

// True when this build can talk to NATS.
bool NatsClientAvailable();

struct NatsConnectSettings : NatsSignIn {
  std::vector<std::string> servers;  // "nats://HOST:PORT" or "tls://HOST:PORT"
  int max_pending = 4096;        // acknowledgements awaited at once
  int ack_wait_ms = 5000;        // an acknowledgement later than this is a failure
  int reconnect_wait_ms = 250;   // first pause between reconnect rounds
  int max_reconnect_wait_ms = 5000;
};

class JetStreamPublisher {
 public:
  // The outcome of one publication: `token` as given to Publish, ok when the
  // stream stored it (or had it already: `duplicate`), else the error text.
  using ResultHandler = std::function<void(std::uint64_t token, bool ok, bool duplicate, const std::string& error)>;
  // The connection came up (true) or went down (false).
  using StateHandler = std::function<void(bool connected)>;

  // Starts connecting on a thread of its own and keeps reconnecting round
  // the servers for ever. Raises Exception when the settings cannot be used
  // (never on a server that is down).
  static std::unique_ptr<JetStreamPublisher> Start(const NatsConnectSettings& settings, ResultHandler on_result,
                                                   StateHandler on_state);
  virtual ~JetStreamPublisher() = default;

  // Sends one message without waiting for its acknowledgement, which
  // reaches the result handler later (an error too). False, with the
  // reason, when the library refused it at once (no result follows).
  // The caller keeps fewer than max_pending publications open.
  virtual bool Publish(std::uint64_t token, const std::string& subject, const std::string& msg_id,
                       std::string_view body, std::string& error) = 0;
};

}  // namespace hv
