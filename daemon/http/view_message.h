// One routed message as the HTTP view keeps and shows it: a copy of the
// fields the page filters and shows, taken once per message while --http is on.
#pragma once

#include <cstdint>
#include <string>

namespace hv {

class MessageRecord;

struct ViewMessage {
  std::uint64_t id = 0;  // 1 for the first message of the daemon's run
  std::int64_t received_ms = 0;
  std::string host;
  std::string sender;   // the sender's address; empty for the daemon's own
  std::string program;  // the tag's program name
  std::string text;     // the MSG text as logged
  std::uint8_t facility = 0;
  std::uint8_t severity = 0;

  // The memory it holds, for the history's bound: its strings' storage, which
  // a slot used again keeps.
  std::size_t Bytes() const {
    return sizeof(ViewMessage) + host.capacity() + sender.capacity() + program.capacity() + text.capacity();
  }
};

// Sets every field of `message` from the record, into the storage its
// strings already have (a slot of the history used again: no allocation).
void FillViewMessage(ViewMessage& message, const MessageRecord& record, std::uint64_t id);

// {"id":..,"time_ms":..,"host":..,"sender":..,"facility":..,"severity":..,
//  "program":..,"text":..} appended to `out`.
void AppendViewMessageJson(std::string& out, const ViewMessage& message);

}  // namespace hv
