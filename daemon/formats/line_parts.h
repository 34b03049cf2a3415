// The pieces of a message that the line formats other than the traditional
// one write on their own (RFC 5424's APP-NAME, PROCID and MSG), and the time
// texts of RFC 3339 they share. Views only: nothing here allocates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "daemon/message_record.h"

namespace hv {

struct LineParts {
  std::string_view app;  // the program name; empty when none
  std::string_view pid;  // the process id as sent; empty when none
  std::string_view msg;  // the text after the tag, trimmed of blanks and control bytes at its end
};

// An RFC 5424 message gives its APP-NAME, PROCID and MSG as received (its
// MSGID and STRUCTURED-DATA are fields of their own). Any other message
// splits its MSG text "app[pid]: msg" into the tag's program name,
// what stands between its brackets, and the text after its colon without
// the one blank that follows it; a text without a tag is all msg.
LineParts PartsOf(const MessageRecord& record);

// "app[pid]: msg" as the traditional and RFC 3339 lines show a message, as
// rsyslog writes them: an RFC 5424 message's MSGID and structured data are
// fields of the rfc5424 and json lines only; any other message's MSG text
// as received.
void AppendTaggedText(std::string& out, const MessageRecord& record);

// A number in decimal.
void AppendDecimal(std::string& out, long long value);

// The line's end as the traditional line ends: blanks and control bytes at
// its end cut off, and control bytes from `line_start` on escaped as "#ooo".
void EndEscapedLine(std::string& out, std::size_t line_start, std::string& scratch);

// RFC 3339 texts with the local zone's offset, the date and zone made once
// per second: "2026-12-17T15:37:54.966000+01:00".
class Rfc3339Clock {
 public:
  // A Unix time in milliseconds, with six fraction digits.
  void AppendMilliseconds(std::string& out, std::int64_t unix_ms);
  // A local date-time in whole seconds, with the zone's offset at the
  // Unix second `near`: the messages' own local times are close to the
  // time they came, and the offset changes twice a year at most.
  void AppendLocal(std::string& out, const DateTime& t, std::int64_t near);

 private:
  void Update(std::int64_t unix_seconds);
  std::int64_t second_ = INT64_MIN;
  std::string date_time_;  // "YYYY-MM-DDThh:mm:ss"
  std::string zone_;       // "+hh:mm"
};

// An RFC 5424 TIMESTAMP as received, as RFC 3339 with the fraction padded
// to six digits and "Z" written "+00:00". With `need_fraction`, a stamp
// without a fraction appends nothing and gives false.
bool AppendStampText(std::string& out, std::string_view stamp, bool need_fraction);

// The message's own time: its RFC 5424 TIMESTAMP when it has one, else the
// time stamp it came with (an RFC 3164 header's time, or the time it was
// read when it carried none) in whole seconds with the local offset. A
// forwarding rule's new time stamp never shows here.
void AppendMessageTime(std::string& out, const MessageRecord& record, Rfc3339Clock& clock);

}  // namespace hv
