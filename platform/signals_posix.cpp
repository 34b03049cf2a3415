// POSIX signals: SIGPIPE ignored; TERM, INT and HUP as events on the loop.

// First: Asio chooses how it allocates from the C++ library's configuration,
// which no C header brings in; every file that uses Asio must choose alike,
// or memory one file allocates is freed by another the wrong way.
#include <cstddef>

#include <csignal>

#include <asio/signal_set.hpp>

#include "platform/asio_access.h"
#include "platform/signals.h"
#include "platform/termination_requests.h"

namespace hv {

void IgnoreBrokenPipeSignal() { ::signal(SIGPIPE, SIG_IGN); }

struct ControlEvents::Impl {
  explicit Impl(asio::io_context& io) : signals(io, SIGTERM, SIGINT, SIGHUP) {}
  asio::signal_set signals;
  ControlEvents* owner = nullptr;
};

namespace {

void Wait(const std::shared_ptr<ControlEvents::Impl>& impl) {
  impl->signals.async_wait([weak = std::weak_ptr<ControlEvents::Impl>(impl)](const std::error_code& ec, int number) {
    auto impl = weak.lock();
    if (!impl || ec || impl->owner == nullptr) return;
    Wait(impl);  // armed again first, so that a handler that raises loses no later signal
    ControlEvents& events = *impl->owner;
    if (number == SIGHUP) {
      if (events.OnReopen) events.OnReopen();
    } else if (events.OnTerminate) {
      events.OnTerminate(number);
    }
  });
}

}  // namespace

ControlEvents::ControlEvents(EventLoop& loop) : impl_(std::make_shared<Impl>(IoContextOf(loop))) {
  impl_->owner = this;
  Wait(impl_);
  RegisterTerminationTarget(this, loop, [weak = std::weak_ptr<Impl>(impl_)](int number) {
    auto impl = weak.lock();
    if (impl && impl->owner != nullptr && impl->owner->OnTerminate) impl->owner->OnTerminate(number);
  });
}

ControlEvents::~ControlEvents() {
  UnregisterTerminationTarget(this);
  impl_->owner = nullptr;
  std::error_code ignored;
  impl_->signals.cancel(ignored);
  impl_->signals.clear(ignored);  // the default actions return
}

}  // namespace hv
