// "@@host[:port]": the message over TCP with octet counting, with -h only;
// one connection and one bounded queue per target (TcpForwarding).
#include "daemon/actions/kinds.h"
#include "daemon/hvsyslog.h"

namespace hv {

namespace {

class TcpForwardAction final : public Action {
 public:
  TcpForwardAction(TSyslogConf& rule, THVSyslogDaemon& daemon)
      : rule_(rule), daemon_(daemon), format_(MakeForwardFormat(rule)) {}

  void Write(const MessageRecord& record) override {
    if (!daemon_.ForwardEnabled) return;
    daemon_.TcpTargets().Forward(rule_.ActionText, daemon_.StampForForwarding(format_.get(), record));
  }

 private:
  TSyslogConf& rule_;
  THVSyslogDaemon& daemon_;
  std::unique_ptr<LineFormat> format_;  // null: the traditional wire text
};

}  // namespace

std::unique_ptr<Action> MakeTcpForwardAction(TSyslogConf& rule, THVSyslogDaemon& daemon) {
  return std::make_unique<TcpForwardAction>(rule, daemon);
}

}  // namespace hv
