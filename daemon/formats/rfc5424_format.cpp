// The RFC 5424 line of files and forwarding.
#include "daemon/formats/rfc5424_format.h"

#include "util/Text.h"

namespace hv {

namespace {

// A header field (RFC 5424 6.2): 1 to `max_length` PRINTUSASCII bytes. Any
// other byte becomes '_' (a blank would shift every later field), longer
// values are cut, and an empty one is the NILVALUE "-".
void AppendHeaderField(std::string& out, std::string_view value, std::size_t max_length) {
  out.push_back(' ');
  if (value.empty()) {
    out.push_back('-');
    return;
  }
  if (value.size() > max_length) value = value.substr(0, max_length);
  for (char c : value) out.push_back(c >= 33 && c <= 126 ? c : '_');
}

}  // namespace

void Rfc5424Format::AppendLine(std::string& out, const MessageRecord& record) {
  out.push_back('<');
  AppendDecimal(out, record.Pri());
  out.append(">1 ");
  AppendMessageTime(out, record, clock_);
  const LineParts parts = PartsOf(record);
  AppendHeaderField(out, record.Hostname(), 255);
  AppendHeaderField(out, parts.app, 48);
  AppendHeaderField(out, parts.pid, 128);
  AppendHeaderField(out, record.MsgId(), 32);
  // The reader keeps structured data only when it is well formed.
  out.push_back(' ');
  const std::string_view data = record.StructuredData();
  out.append(data.empty() ? std::string_view("-") : data);
  if (parts.msg.empty()) return;
  out.push_back(' ');
  const std::size_t msg_start = out.size();
  out.append(parts.msg);
  if (escape_msg_) EscapeInPlace(out, msg_start, escape_scratch_);
}

}  // namespace hv
