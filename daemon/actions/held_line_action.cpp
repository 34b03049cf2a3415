// Lines held in the output batch, or written at once outside one.
#include "daemon/actions/held_line_action.h"

#include "daemon/hvsyslog.h"

namespace hv {

// Formats each message in the rule's format, and asks the batch anew on every Write whether the
// line is held or written at once. Both ways end in AppendLine. The batch and the line end are
// references into the daemon, which must outlive the action.
HeldLineAction::HeldLineAction(TSyslogConf& rule, THVSyslogDaemon& daemon, LineFormatName default_format)
    : rule_(rule),
      daemon_(daemon),
      batch_(daemon.Batch()),
      format_(MakeLineFormat(rule.Format.value_or(default_format))),
      line_end_(daemon.Settings.line_end) {}

void HeldLineAction::Write(const MessageRecord& record) {
  if (batch_.IsOpen()) {
    Hold(record);
    return;
  }
  // Fetched before the line is built: Stream may write out earlier held lines, and when it raises,
  // nothing has been formatted.
  FileStream* stream = Stream(record);
  line_.clear();
  AppendLine(line_, record);
  WriteNow(stream, line_);
}

void HeldLineAction::Hold(const MessageRecord& record) { AppendLine(batch_.HoldInto(Stream(record), &rule_), record); }

void HeldLineAction::AppendLine(std::string& out, const MessageRecord& record) {
  format_->AppendLine(out, record);
  out += line_end_;
}

}  // namespace hv
