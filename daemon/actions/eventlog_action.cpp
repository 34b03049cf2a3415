// The event log (the systemd journal on Linux): the message's text under
// the daemon's source, filed by the message's PRI.
#include "daemon/actions/kinds.h"
#include "daemon/hvsyslog.h"

namespace hv {

namespace {

class EventLogAction final : public Action {
 public:
  explicit EventLogAction(THVSyslogDaemon& daemon) : daemon_(daemon) {}

  void Write(const MessageRecord& record) override {
    if (daemon_.EventLog) daemon_.ReportToEventLog(record.Pri(), record.Text());
  }

 private:
  THVSyslogDaemon& daemon_;
};

}  // namespace

std::unique_ptr<Action> MakeEventLogAction(THVSyslogDaemon& daemon) {
  return std::make_unique<EventLogAction>(daemon);
}

}  // namespace hv
