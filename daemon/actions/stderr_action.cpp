// Standard error: each line written at once, never held, so that it shows
// even when the daemon is killed right after.
#include "daemon/actions/kinds.h"
#include "daemon/hvsyslog.h"
#include "platform/console.h"

namespace hv {

namespace {

class StdErrAction final : public Action {
 public:
  StdErrAction(const TSyslogConf& rule, THVSyslogDaemon& daemon)
      : format_(MakeLineFormat(rule.Format.value_or(LineFormatName::kTraditional))),
        line_end_(daemon.Settings.line_end) {}

  void Write(const MessageRecord& record) override {
    line_.clear();
    format_->AppendLine(line_, record);
    line_ += line_end_;
    ConsoleWriteStdErr(line_);
  }

 private:
  std::unique_ptr<LineFormat> format_;
  const std::string& line_end_;
  std::string line_;
};

}  // namespace

std::unique_ptr<Action> MakeStdErrAction(TSyslogConf& rule, THVSyslogDaemon& daemon) {
  return std::make_unique<StdErrAction>(rule, daemon);
}

}  // namespace hv
