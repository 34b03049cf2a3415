// Making and writing out the HTTP view's copy of a message.
#include "daemon/http/view_message.h"

#include <charconv>

#include "daemon/formats/json_text.h"
#include "daemon/message_record.h"

namespace hv {

namespace {

void AppendNumber(std::string& out, std::int64_t value) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

}  // namespace

void FillViewMessage(ViewMessage& message, const MessageRecord& record, std::uint64_t id) {
  message.id = id;
  message.received_ms = record.ReceivedMilliseconds();
  message.host.assign(record.Hostname());
  message.sender.assign(record.SenderAddress());
  message.program = record.Tag();
  message.text.assign(record.Text());
  message.facility = static_cast<std::uint8_t>(record.FacilityCode());
  message.severity = static_cast<std::uint8_t>(record.SeverityCode());
}

void AppendViewMessageJson(std::string& out, const ViewMessage& message) {
  // Appended piece by piece: no temporary string per message.
  out += "{\"id\":";
  AppendNumber(out, static_cast<std::int64_t>(message.id));
  out += ",\"time_ms\":";
  AppendNumber(out, message.received_ms);
  out += ",\"host\":";
  AppendJsonString(out, message.host);
  out += ",\"sender\":";
  AppendJsonString(out, message.sender);
  out += ",\"facility\":";
  AppendNumber(out, message.facility);
  out += ",\"severity\":";
  AppendNumber(out, message.severity);
  out += ",\"program\":";
  AppendJsonString(out, message.program);
  out += ",\"text\":";
  AppendJsonString(out, message.text);
  out += '}';
}

}  // namespace hv
