// The RFC 3339 line of the log files.
#include "daemon/formats/rfc3339_format.h"

namespace hv {

void Rfc3339Format::AppendLine(std::string& out, const MessageRecord& record) {
  const std::size_t line_start = out.size();
  // The message's own time when it carries one to the fraction of a second
  // (an RFC 5424 TIMESTAMP with TIME-SECFRAC); otherwise the time it was
  // received, to the millisecond: an RFC 3164 time stamp has neither year
  // nor zone nor fraction, and what it lacks would be guessed.
  if (!AppendStampText(out, record.StampText(), true)) clock_.AppendMilliseconds(out, record.ReceivedMilliseconds());
  out.push_back(' ');
  out.append(record.Hostname());
  out.push_back(' ');
  AppendTaggedText(out, record);
  EndEscapedLine(out, line_start, escape_scratch_);
}

}  // namespace hv
