// A line format: how a message record becomes one logged line of a file,
// the console or a terminal. Formats never write: they append text to a
// buffer that the action owns (or the output batch holds).
#pragma once

#include <string>

#include "daemon/message_record.h"

namespace hv {

class LineFormat {
 public:
  virtual ~LineFormat() = default;
  // Appends the record's line to `out`, without a line end. What a sender
  // chose (control bytes, line breaks) can never end the line early.
  virtual void AppendLine(std::string& out, const MessageRecord& record) = 0;
};

}  // namespace hv
