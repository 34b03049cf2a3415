// Making and writing out the HTTP view's copy of a message.
#include "daemon/http/view_message.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "daemon/formats/json_text.h"
#include "daemon/message_record.h"
#include "util/Text.h"

namespace hv {

namespace {

// The event is written straight into `out`, sized once for the longest it
// can be and cut to what was written.
class EventWriter {
 public:
  explicit EventWriter(char* at) : at_(at) {}
  char* At() const { return at_; }

  EventWriter& Text(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
    return *this;
  }
  template <class Integer>
  EventWriter& Number(Integer value) {
    if (value >= 0 && value < 10) {
      *at_++ = static_cast<char>('0' + value);  // facility and severity, mostly
      return *this;
    }
    at_ = std::to_chars(at_, at_ + kNumberBytes, value).ptr;
    return *this;
  }
  // The receive time: the same for every message of a receive batch, so the
  // digits of the last one are kept (per thread: the view is written on the
  // loop's).
  EventWriter& Milliseconds(std::int64_t ms) {
    struct Last {
      std::int64_t ms = -1;
      char digits[kNumberBytes] = {};
      std::size_t length = 0;
    };
    static thread_local Last last;
    if (ms != last.ms || last.length == 0) {
      last.ms = ms;
      last.length =
          static_cast<std::size_t>(std::to_chars(last.digits, last.digits + sizeof last.digits, ms).ptr - last.digits);
    }
    return Text(std::string_view(last.digits, last.length));
  }
  EventWriter& String(std::string_view text) {
    at_ = WriteJsonString(at_, text);
    return *this;
  }

  static constexpr std::size_t kNumberBytes = 21;  // 20 digits and a sign

 private:
  char* at_;
};

// Its names and punctuation, and its numbers at their longest.
constexpr std::size_t kEventFixedBytes = 128 + 4 * EventWriter::kNumberBytes;

}  // namespace

void FillViewMessage(ViewMessage& message, const MessageRecord& record, std::uint64_t id) {
  message.id = id;
  message.received_ms = record.ReceivedMilliseconds();
  AssignText(message.host, record.Hostname());
  AssignText(message.sender, record.SenderAddress());
  AssignText(message.program, record.Tag());
  AssignText(message.text, record.Text());
  message.facility = static_cast<std::uint8_t>(record.FacilityCode());
  message.severity = static_cast<std::uint8_t>(record.SeverityCode());
}

void AppendViewMessageJson(std::string& out, const ViewMessage& message) {
  const std::size_t start = out.size();
  out.resize(start + kEventFixedBytes + JsonStringBound(message.host.size()) +
             JsonStringBound(message.sender.size()) + JsonStringBound(message.program.size()) +
             JsonStringBound(message.text.size()));
  EventWriter event(out.data() + start);
  event.Text("{\"id\":").Number(message.id).Text(",\"time_ms\":").Milliseconds(message.received_ms);
  event.Text(",\"host\":").String(message.host).Text(",\"sender\":").String(message.sender);
  event.Text(",\"facility\":").Number(message.facility).Text(",\"severity\":").Number(message.severity);
  event.Text(",\"program\":").String(message.program).Text(",\"text\":").String(message.text).Text("}");
  out.resize(static_cast<std::size_t>(event.At() - out.data()));
}

}  // namespace hv
