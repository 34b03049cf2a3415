// The --nats-in listener on the daemon's loop.
#include "daemon/nats_in/nats_listener.h"

#include <utility>

#include "daemon/formats/json_line_reader.h"
#include "daemon/hvsyslog.h"
#include "platform/event_loop.h"

namespace hv {

// Moves batches from the pull consumer's callback onto the daemon's loop, where each body becomes
// one RFC 5424 message, is routed and is answered. The callbacks only post; a posted handler first
// checks the alive flag, which Start sets and Stop clears, so work still queued after Stop or
// destruction touches nothing of the listener. HandleBatch reads the bodies one by one through
// ReadBody into the reused message_, flushes the outputs, and only then acknowledges the routed
// messages or asks for them again.
NatsListener::NatsListener(THVSyslogDaemon& daemon, EventLoop& loop, NatsInSpec spec, NatsPullSettings settings)
    : daemon_(daemon), loop_(loop), spec_(std::move(spec)) {
  settings.servers = spec_.servers;
  settings.stream = spec_.stream;
  settings.consumer = spec_.consumer;
  std::weak_ptr<bool> alive = alive_;
  auto on_batch = [this, alive](NatsPullConsumer::Batch batch) {
    // Held by a shared pointer so that copying the posted handler copies a pointer and not the
    // messages.
    auto held = std::make_shared<NatsPullConsumer::Batch>(std::move(batch));
    loop_.Post([this, alive, held] {
      const std::shared_ptr<bool> live = alive.lock();
      if (live && *live) HandleBatch(*held);
    });
  };
  auto on_status = [this, alive](std::string text) {
    loop_.Post([this, alive, text = std::move(text)] {
      const std::shared_ptr<bool> live = alive.lock();
      if (live && *live) daemon_.LogInternal(spec_.Name() + ": " + text);
    });
  };
  consumer_ = std::make_unique<NatsPullConsumer>(std::move(settings), on_batch, on_status);
  // Read once: a limit changed after construction does not reach message_.
  message_.SetMaxLength(daemon_.Settings.max_message_size);
}

NatsListener::~NatsListener() { Stop(); }

void NatsListener::Start() {
  *alive_ = true;
  consumer_->Start();
}

void NatsListener::Stop() {
  *alive_ = false;
  consumer_->Stop();
}

// On success raw holds the line that RouteRelayed gets along with message_; peer stays empty for a
// body that was already a line.
bool NatsListener::ReadBody(std::string_view body, std::string& raw, std::string& error) {
  std::string peer;
  // A body in the rfc5424 line format is taken as it is.
  if (!body.empty() && body.front() == '<') {
    raw.assign(body);
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.pop_back();
  } else {
    std::optional<JsonLineFields> fields = ReadJsonLine(body, error);
    if (!fields) return false;
    raw = Rfc5424LineOf(*fields);
    peer = std::move(fields->from);
  }
  message_.Reset({});
  message_.ReadFromStream(raw, raw.size(), peer);
  // Routing needs the host, time and fields of an RFC 5424 message; a body
  // that does not give one (a bad time stamp, a bad header) is refused.
  if (!message_.IsRfc5424()) {
    error = "no RFC 5424 message (bad time stamp or header)";
    return false;
  }
  if (message_.ReadCut()) daemon_.ReportCut(spec_.Name());
  return true;
}

void NatsListener::HandleBatch(NatsPullConsumer::Batch& batch) {
  const std::uint64_t failures_before = daemon_.FailedActions();
  // Pointers into batch, which must not grow or shrink until the answers are given.
  std::vector<NatsPullConsumer::Message*> routed;
  routed.reserve(batch.size());
  if (!daemon_.InOutputBatch()) daemon_.BeginOutputBatch();
  std::string raw;
  std::string error;
  for (NatsPullConsumer::Message& message : batch) {
    const std::string_view body = message.Body();
    ++counts_.read;
    counts_.bytes += body.size();
    if (!ReadBody(body, raw, error)) {
      ++counts_.malformed;
      message.Term();
      ReportMalformed(error);
      continue;
    }
    daemon_.RouteRelayed(message_, raw);
    ++counts_.routed;
    routed.push_back(&message);
  }
  // Written and handed to the system before any acknowledgement leaves.
  daemon_.FlushOutputs();
  // The counter covers the whole batch, so one failed action sends back every routed message,
  // including those whose lines were written.
  const bool failed = daemon_.FailedActions() != failures_before;
  for (NatsPullConsumer::Message* message : routed) {
    if (failed) {
      message->Nak(kRetryDelay);
    } else {
      message->Ack();
      ++counts_.acked;
    }
  }
  // Reached even when every body was refused.
  consumer_->BatchDone();
}

void NatsListener::ReportMalformed(const std::string& error) {
  // Counted before the Due test, so refusals between two reports are included in the next one.
  malformed_report_.Count();
  const auto now = MinuteReport::Clock::now();
  if (!malformed_report_.Due(now)) return;
  const std::uint64_t count = malformed_report_.Take(now);
  daemon_.LogInternal(spec_.Name() + ": " + std::to_string(count) +
                      " message(s) refused that are no json line or RFC 5424 message; the last: " + error);
}

}  // namespace hv
