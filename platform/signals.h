// Process-wide signal settings of the programs, and the requests from
// outside that reach a running program as events on its loop.
#pragma once

#include <functional>
#include <memory>

#include "platform/event_loop.h"

namespace hv {

// A write to a closed pipe or socket fails with an error instead of ending
// the process, so a console reader that went away cannot kill the daemon.
void IgnoreBrokenPipeSignal();

// Requests to end the program (SIGTERM, SIGINT; on Windows Ctrl+C as SIGINT,
// Ctrl+Break as SIGBREAK, closing the console window, log-off and shut-down
// as SIGTERM) and to reopen the log files (SIGHUP, which Windows does not
// have). Each arrives as a handler on the loop, between two
// other handlers, never inside one. While this object lives the default
// action of these signals (ending the process at once) does not happen; a
// closing console window, log-off or shut-down waits (up to the system's
// limit of about five seconds) until the object is destroyed after the
// orderly end.
class ControlEvents {
 public:
  explicit ControlEvents(EventLoop& loop = MainLoop());
  ~ControlEvents();
  ControlEvents(const ControlEvents&) = delete;
  ControlEvents& operator=(const ControlEvents&) = delete;

  // The signal's number (SIGTERM 15, SIGINT 2, ...).
  std::function<void(int signal_number)> OnTerminate;
  std::function<void()> OnReopen;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// Delivers a request to end to the ControlEvents object that lives (the
// latest made), as the signal would: its OnTerminate runs on its loop. Any
// thread may call it; the Windows service manager's stop arrives this way.
// False, and nothing happens, when no ControlEvents lives.
bool RequestTermination(int signal_number);

}  // namespace hv
