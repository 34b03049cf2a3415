// Windows: no broken-pipe signal (a write to a closed pipe fails with an
// error code of its own). The console's control events arrive on a thread
// the system starts for each; the handler only posts the request to the loop
// of the ControlEvents object that lives. Ctrl+C ends in order as SIGINT,
// Ctrl+Break as SIGBREAK; closing the window, log-off and shut-down as
// SIGTERM, and for those the system ends the process once the handler
// returns, so the handler waits for the orderly end first.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <signal.h>

#include "platform/service.h"
#include "platform/signals.h"
#include "platform/termination_requests.h"

namespace hv {

void IgnoreBrokenPipeSignal() {}

struct ControlEvents::Impl {
  ControlEvents* owner = nullptr;
};

namespace {

// Set while no ControlEvents object lives: a closing window waits on it.
HANDLE EndedEvent() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
  return event;
}

// The system ends the process about five seconds after a close, log-off or
// shut-down event; the orderly end must be over before that.
constexpr DWORD kCloseWaitMs = 4500;

BOOL WINAPI ConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return RequestTermination(SIGINT) ? TRUE : FALSE;
    case CTRL_BREAK_EVENT:
      return RequestTermination(SIGBREAK) ? TRUE : FALSE;
    case CTRL_LOGOFF_EVENT:
      // A service gets this when any user logs off; it is not its end. A
      // console program's user is gone: it ends like a closed window.
      if (RunningAsService()) return TRUE;
      [[fallthrough]];
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (!RequestTermination(SIGTERM)) return FALSE;
      ::WaitForSingleObject(EndedEvent(), kCloseWaitMs);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

ControlEvents::ControlEvents(EventLoop& loop) : impl_(std::make_shared<Impl>()) {
  impl_->owner = this;
  ::ResetEvent(EndedEvent());
  RegisterTerminationTarget(this, loop, [weak = std::weak_ptr<Impl>(impl_)](int number) {
    auto impl = weak.lock();
    if (impl && impl->owner != nullptr && impl->owner->OnTerminate) impl->owner->OnTerminate(number);
  });
  static const bool watching = ::SetConsoleCtrlHandler(ConsoleControl, TRUE) != FALSE;
  (void)watching;
}

ControlEvents::~ControlEvents() {
  UnregisterTerminationTarget(this);
  impl_->owner = nullptr;
  ::SetEvent(EndedEvent());
}

}  // namespace hv
