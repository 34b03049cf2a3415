// The common shape of the actions whose lines the output batch holds (log
// files, the console and standard output): inside a batch the line is
// formatted straight into the output's batch buffer; outside one it is
// formatted and written at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "daemon/actions/action.h"
#include "daemon/formats/format_names.h"

namespace hv {

class FileStream;
class OutputBatch;

class HeldLineAction : public Action {
 public:
  // The lines are in the rule's format, or `default_format` when its
  // action names none.
  HeldLineAction(TSyslogConf& rule, THVSyslogDaemon& daemon, LineFormatName default_format);

  void Write(const MessageRecord& record) final;
  bool HeldInBatch() const final { return true; }

 protected:
  // The file the message's line goes to; null for standard output. Raises
  // when the file cannot be opened.
  virtual FileStream* Stream(const MessageRecord& record) = 0;
  // Writes one line (with its line end) at once to the output that Stream
  // gave, outside a batch.
  virtual void WriteNow(FileStream* stream, std::string_view line) = 0;
  // Inside a batch: holds the message's line, by default in the output
  // batch for the output that Stream gives.
  virtual void Hold(const MessageRecord& record);
  // Appends the message's line in the rule's format, with its line end.
  void AppendLine(std::string& out, const MessageRecord& record);

  TSyslogConf& rule_;
  THVSyslogDaemon& daemon_;

 private:
  OutputBatch& batch_;
  std::unique_ptr<LineFormat> format_;
  const std::string& line_end_;
  std::string line_;
};

}  // namespace hv
