// Lines held in the output batch, or written at once outside one.
#include "daemon/actions/held_line_action.h"

#include "daemon/hvsyslog.h"

namespace hv {

HeldLineAction::HeldLineAction(TSyslogConf& rule, THVSyslogDaemon& daemon, LineFormatName default_format)
    : rule_(rule),
      daemon_(daemon),
      batch_(daemon.Batch()),
      format_(MakeLineFormat(rule.Format.value_or(default_format))),
      line_end_(daemon.Settings.line_end) {}

void HeldLineAction::Write(const MessageRecord& record) {
  FileStream* stream = Stream(record);
  if (batch_.IsOpen()) {
    std::string& held = batch_.HoldInto(stream, &rule_);
    format_->AppendLine(held, record);
    held += line_end_;
    return;
  }
  line_.clear();
  format_->AppendLine(line_, record);
  line_ += line_end_;
  WriteNow(stream, line_);
}

}  // namespace hv
