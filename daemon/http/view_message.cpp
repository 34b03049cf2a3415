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

// The fixed text and the numbers between two strings of the event, made on
// the stack and appended at once.
class Piece {
 public:
  Piece& Text(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
    return *this;
  }
  template <class Integer>
  Piece& Number(Integer value) {
    if (value >= 0 && value < 10) {
      *at_++ = static_cast<char>('0' + value);  // facility and severity, mostly
      return *this;
    }
    at_ = std::to_chars(at_, bytes_ + sizeof bytes_, value).ptr;
    return *this;
  }
  // The receive time: the same for every message of a receive batch, so the
  // digits of the last one are kept (per thread: the view is written on the
  // loop's).
  Piece& Milliseconds(std::int64_t ms) {
    struct Last {
      std::int64_t ms = -1;
      char digits[24] = {};
      std::size_t length = 0;
    };
    static thread_local Last last;
    if (ms != last.ms || last.length == 0) {
      last.ms = ms;
      last.length = static_cast<std::size_t>(std::to_chars(last.digits, last.digits + sizeof last.digits, ms).ptr - last.digits);
    }
    return Text(std::string_view(last.digits, last.length));
  }
  void AppendTo(std::string& out) const { out.append(bytes_, static_cast<std::size_t>(at_ - bytes_)); }

 private:
  char bytes_[96];  // the longest piece: two numbers of 20 digits and a sign and 30 bytes of names
  char* at_ = bytes_;
};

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
  // The numbers and names between the strings go in one append each; the
  // strings are escaped straight into `out`.
  Piece().Text("{\"id\":").Number(message.id).Text(",\"time_ms\":")
      .Milliseconds(message.received_ms)
      .Text(",\"host\":").AppendTo(out);
  AppendJsonString(out, message.host);
  Piece().Text(",\"sender\":").AppendTo(out);
  AppendJsonString(out, message.sender);
  Piece().Text(",\"facility\":").Number(message.facility).Text(",\"severity\":").Number(message.severity)
      .Text(",\"program\":").AppendTo(out);
  AppendJsonString(out, message.program);
  Piece().Text(",\"text\":").AppendTo(out);
  AppendJsonString(out, message.text);
  out += '}';
}

}  // namespace hv
