// Pop-ups to a user or a computer (their terminals on Linux): the received
// text as it came; the daemon's own messages, which have none, send the
// line a file would get. At most one pop-up per user and interval.
#include "daemon/actions/kinds.h"
#include "daemon/hvsyslog.h"
#include "platform/errors.h"
#include "platform/messenger.h"

namespace hv {

namespace {

class MessengerAction final : public Action {
 public:
  MessengerAction(TSyslogConf& rule, THVSyslogDaemon& daemon)
      : rule_(rule), daemon_(daemon), format_(daemon.LineFormatter()) {}

  void Write(const MessageRecord& record) override {
    if (!daemon_.Messenger) return;
    daemon_.Messenger->SetTarget(rule_.ActionText);
    const std::string* text = record.Received();
    if (text == nullptr) {
      line_.clear();
      format_.AppendLine(line_, record);
      text = &line_;
    }
    // One pop-up per user and interval; the next one tells how many were held back.
    const PopupLimit::Decision popup = daemon_.Popups.Admit(rule_.ActionText, daemon_.ReportClock());
    if (!popup.show) return;
    const int status = daemon_.Messenger->Send(PopupLimit::WithHeldBack(*text, popup.held_back));
    // A user who is not logged in is the usual case for a "*.emerg" rule,
    // not a failure; only a messenger that cannot work at all is one.
    if (status != 0 && status != kNerrNameNotFound)
      throw Exception("cannot deliver a message to \"" + rule_.ActionText + "\": status " + std::to_string(status));
  }

 private:
  TSyslogConf& rule_;
  THVSyslogDaemon& daemon_;
  LineFormat& format_;
  std::string line_;
};

}  // namespace

std::unique_ptr<Action> MakeMessengerAction(TSyslogConf& rule, THVSyslogDaemon& daemon) {
  return std::make_unique<MessengerAction>(rule, daemon);
}

}  // namespace hv
