// Pid file, readiness, signals, rotation of log files and the orderly end.
#include "daemon/lifecycle.h"

#include <chrono>

#include "platform/errors.h"
#include "platform/pid_file.h"
#include "platform/process.h"
#include "platform/service_notify.h"

namespace hv {

namespace {
// A rotated file is found within this time.
constexpr std::uint32_t kWatchIntervalMs = 1000;
}  // namespace

DaemonLifecycle::DaemonLifecycle(THVSyslogDaemon& daemon, EventLoop& loop)
    : daemon_(daemon), loop_(loop), control_(loop), watch_(loop) {
  control_.OnTerminate = [this](int signal_number) { EndInOrder(signal_number); };
  control_.OnReopen = [this] { ReopenLogFiles(); };
  watch_.SetInterval(kWatchIntervalMs);
  watch_.OnTimer = [this] {
    // Held per-message lines past their time bound go out even while the
    // receiver is not woken.
    daemon_.EndOutputBatch();
    ReopenMovedLogFiles();
    for (const std::string& error : daemon_.Rotation().TakeErrors()) daemon_.LogInternal(error);
  };
}

DaemonLifecycle::~DaemonLifecycle() {
  if (pid_file_) pid_file_->Remove();
}

void DaemonLifecycle::Started() {
  const std::string& path = daemon_.Settings.pid_file;
  if (!path.empty()) pid_file_ = PidFile::Create(path, CurrentProcessId());
  NotifyServiceManager("READY=1");
  watch_.SetEnabled(true);
  // Messages saved on disk by the last run go out without waiting for new ones.
  daemon_.TcpTargets().OpenSavedQueues();
  daemon_.JetStream().OpenSavedQueues();
}

void DaemonLifecycle::EndInOrder(int signal_number) {
  if (ended_) return;
  ended_ = true;
  NotifyServiceManager("STOPPING=1");
  watch_.SetEnabled(false);
  daemon_.DeactivateListeners();
  daemon_.FlushOutputs();  // held lines come before the last ones
  daemon_.Timer.SetEnabled(false);
  // Nothing that waits is lost with the end: messages still waiting for
  // their sender's name go out under its address, and a pending repeat
  // count is written before the last line.
  daemon_.FallBackOverdueSenders(std::chrono::steady_clock::time_point::max());
  daemon_.FlushRepeats();
  daemon_.LogInternal("exiting on signal " + std::to_string(signal_number));
  // Messages queued for TCP targets get two seconds to leave; what stays
  // is counted in an internal message.
  daemon_.FlushForwarding(std::chrono::seconds(2));
  for (auto& rule : daemon_.Rules)
    if (rule->OwnedStream) rule->OwnedStream->Close();
  if (pid_file_) {
    pid_file_->Remove();
    pid_file_.reset();
  }
  loop_.Stop();
}

void DaemonLifecycle::Reopen(Action& action) {
  daemon_.FlushOutputs();  // held lines belong to the file as it was
  const std::string error = action.Reopen();
  if (!error.empty()) daemon_.LogInternal(error);
}

void DaemonLifecycle::ReopenLogFiles() {
  if (ended_) return;
  for (auto& rule : daemon_.Rules)
    if (rule->Output) Reopen(*rule->Output);
  daemon_.LogInternal("log files reopened");
}

void DaemonLifecycle::ReopenMovedLogFiles() {
  // A file whose last reopening failed is tried again every tick.
  for (auto& rule : daemon_.Rules)
    if (rule->Output && rule->Output->NeedsReopen()) Reopen(*rule->Output);
}

}  // namespace hv
