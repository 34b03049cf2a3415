// Making and writing out the HTTP view's copy of a message.
#include "daemon/http/view_message.h"

#include "daemon/formats/json_text.h"
#include "daemon/message_record.h"

namespace hv {

ViewMessage MakeViewMessage(const MessageRecord& record, std::uint64_t id) {
  ViewMessage message;
  message.id = id;
  message.received_ms = record.ReceivedMilliseconds();
  message.host = record.Hostname();
  message.sender.assign(record.SenderAddress());
  message.program = record.Tag();
  message.text = record.Text();
  message.facility = static_cast<std::uint8_t>(record.FacilityCode());
  message.severity = static_cast<std::uint8_t>(record.SeverityCode());
  return message;
}

void AppendViewMessageJson(std::string& out, const ViewMessage& message) {
  out += "{\"id\":" + std::to_string(message.id) + ",\"time_ms\":" + std::to_string(message.received_ms) +
         ",\"host\":";
  AppendJsonString(out, message.host);
  out += ",\"sender\":";
  AppendJsonString(out, message.sender);
  out += ",\"facility\":" + std::to_string(message.facility) +
         ",\"severity\":" + std::to_string(message.severity) + ",\"program\":";
  AppendJsonString(out, message.program);
  out += ",\"text\":";
  AppendJsonString(out, message.text);
  out += '}';
}

}  // namespace hv
