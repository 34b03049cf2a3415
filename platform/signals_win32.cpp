// Windows: no broken-pipe signal (a write to a closed pipe fails with an
// error code of its own). Ctrl+C and Ctrl+Break reach the C runtime as SIGINT
// and SIGBREAK, which Asio turns into events on the loop.
#include <signal.h>

#include <asio/signal_set.hpp>

#include "platform/asio_access.h"
#include "platform/signals.h"

namespace hv {

void IgnoreBrokenPipeSignal() {}

struct ControlEvents::Impl {
  explicit Impl(asio::io_context& io) : signals(io, SIGINT, SIGTERM, SIGBREAK) {}
  asio::signal_set signals;
  ControlEvents* owner = nullptr;
};

namespace {

void Wait(const std::shared_ptr<ControlEvents::Impl>& impl) {
  impl->signals.async_wait([weak = std::weak_ptr<ControlEvents::Impl>(impl)](const std::error_code& ec, int number) {
    auto impl = weak.lock();
    if (!impl || ec || impl->owner == nullptr) return;
    Wait(impl);
    if (impl->owner->OnTerminate) impl->owner->OnTerminate(number);
  });
}

}  // namespace

ControlEvents::ControlEvents(EventLoop& loop) : impl_(std::make_shared<Impl>(IoContextOf(loop))) {
  impl_->owner = this;
  Wait(impl_);
}

ControlEvents::~ControlEvents() {
  impl_->owner = nullptr;
  std::error_code ignored;
  impl_->signals.cancel(ignored);
  impl_->signals.clear(ignored);
}

}  // namespace hv
