// A --nats-in listener: messages of a JetStream stream's durable pull
// consumer, each a json line (or an RFC 5424 text), routed as if received
// from the host their body names. A message is acknowledged only once the
// lines of its batch are written out; a batch in which an action failed
// comes again later. Runs on the daemon's loop; the consumer's thread only
// posts batches to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "daemon/minute_report.h"
#include "daemon/nats_in/nats_in_option.h"
#include "platform/nats_pull.h"
#include "syslog/IdSysLogMessage.h"

namespace hv {

class EventLoop;
class THVSyslogDaemon;

class NatsListener {
 public:
  struct Counts {
    std::uint64_t read = 0;       // messages fetched
    std::uint64_t bytes = 0;      // of their bodies
    std::uint64_t routed = 0;     // run through the rules
    std::uint64_t malformed = 0;  // bodies that are no message: refused for good, never routed
    std::uint64_t acked = 0;      // acknowledged after their lines were written
  };

  NatsListener(THVSyslogDaemon& daemon, EventLoop& loop, NatsInSpec spec, NatsPullSettings settings);
  ~NatsListener();
  NatsListener(const NatsListener&) = delete;
  NatsListener& operator=(const NatsListener&) = delete;

  void Start();
  // Stops reading; batches not yet handled are left unacknowledged.
  void Stop();
  const NatsInSpec& Spec() const { return spec_; }
  const Counts& counts() const { return counts_; }

  // How long a batch whose actions failed waits before it comes again.
  static constexpr std::chrono::seconds kRetryDelay{5};

 private:
  void HandleBatch(NatsPullConsumer::Batch& batch);
  // Reads one body into message_; false with the reason when it is no message.
  bool ReadBody(std::string_view body, std::string& raw, std::string& error);
  void ReportMalformed(const std::string& error);

  THVSyslogDaemon& daemon_;
  EventLoop& loop_;
  NatsInSpec spec_;
  std::unique_ptr<NatsPullConsumer> consumer_;
  // Handlers posted by the consumer's thread run only while it is true.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(false);
  TIdSysLogMessage message_{std::string()};
  Counts counts_;
  MinuteReport malformed_report_;
};

}  // namespace hv
