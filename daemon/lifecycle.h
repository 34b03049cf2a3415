// The running daemon's life after start-up: the pid file and systemd's
// readiness, the requests from outside (HUP reopens the log files, TERM and
// INT end it in order), and the watch that reopens a log file whose path was
// renamed or deleted by a log rotation.
#pragma once

#include <memory>

#include "daemon/hvsyslog.h"
#include "platform/event_loop.h"
#include "platform/pid_file.h"
#include "platform/signals.h"

namespace hv {

class DaemonLifecycle {
 public:
  // Takes over TERM, INT and HUP at once: from here on they are handled on
  // the loop once it runs.
  explicit DaemonLifecycle(THVSyslogDaemon& daemon, EventLoop& loop = MainLoop());
  ~DaemonLifecycle();
  DaemonLifecycle(const DaemonLifecycle&) = delete;
  DaemonLifecycle& operator=(const DaemonLifecycle&) = delete;

  // After the port line: takes and writes the pid file, held until the end
  // (raises EFCreateError when it cannot, also when another daemon holds
  // it), tells systemd that the daemon is ready and starts the watch.
  void Started();

  // The orderly end: stops receiving (the message in hand is finished, as
  // this runs between two handlers), logs "exiting on signal N" through the
  // rules, closes the log files, removes the pid file (unless another file
  // took its name) and stops the loop.
  // main then ends with exit code 0. A second call does nothing.
  void EndInOrder(int signal_number);
  bool Ended() const { return ended_; }

  // HUP: closes and reopens every log file by its path, creating it again
  // as start-up does, and logs "log files reopened".
  void ReopenLogFiles();
  // Reopens each log file whose path no longer names the open file.
  void ReopenMovedLogFiles();

 private:
  // Reopens the action's file, reporting a failure once per spell.
  void Reopen(Action& action);

  THVSyslogDaemon& daemon_;
  EventLoop& loop_;
  ControlEvents control_;
  TTimer watch_;
  bool ended_ = false;
  std::unique_ptr<PidFile> pid_file_;
};

}  // namespace hv
