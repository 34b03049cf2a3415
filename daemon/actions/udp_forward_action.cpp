// "@host[:port]": the message as a datagram to another syslog host, with -h
// only. The target's address is looked up off the loop (ForwardTarget);
// rules that name the same host and port share it.
#include "daemon/actions/kinds.h"
#include "daemon/hvsyslog.h"

namespace hv {

namespace {

class UdpForwardAction final : public Action {
 public:
  UdpForwardAction(TSyslogConf& rule, THVSyslogDaemon& daemon)
      : rule_(rule), daemon_(daemon), format_(MakeForwardFormat(rule)) {}

  void Write(const MessageRecord& record) override {
    // "@" alone names no target and sends nothing.
    if (daemon_.ForwardEnabled && rule_.Target != nullptr) daemon_.Forward(*rule_.Target, format_.get(), record);
  }

 private:
  TSyslogConf& rule_;
  THVSyslogDaemon& daemon_;
  std::unique_ptr<LineFormat> format_;  // null: the traditional wire text
};

}  // namespace

std::unique_ptr<Action> MakeUdpForwardAction(TSyslogConf& rule, THVSyslogDaemon& daemon) {
  return std::make_unique<UdpForwardAction>(rule, daemon);
}

}  // namespace hv
