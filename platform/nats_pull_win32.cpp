// No NATS client in the Windows build (Debian has no libnats for MinGW):
// the daemon refuses --nats-in at start-up before it makes a consumer.
#include "platform/nats_pull.h"

namespace hv {

struct NatsPullConsumer::State {};

NatsPullConsumer::Message::Message(Message&& other) noexcept = default;
NatsPullConsumer::Message& NatsPullConsumer::Message::operator=(Message&& other) noexcept = default;
NatsPullConsumer::Message::~Message() = default;
std::string_view NatsPullConsumer::Message::Body() const { return {}; }
void NatsPullConsumer::Message::Ack() {}
void NatsPullConsumer::Message::Term() {}
void NatsPullConsumer::Message::Nak(std::chrono::milliseconds) {}

NatsPullConsumer::NatsPullConsumer(NatsPullSettings, std::function<void(Batch)>, std::function<void(std::string)>)
    : state_(std::make_unique<State>()) {}
NatsPullConsumer::~NatsPullConsumer() = default;
void NatsPullConsumer::Start() {}
void NatsPullConsumer::Stop() {}
void NatsPullConsumer::BatchDone() {}
bool NatsPullConsumer::Available() { return false; }

}  // namespace hv
