// Reading RFC 5424 (section 6) into the message: the header fields fill the
// same fields as an RFC 3164 text, and the tag, MSGID, STRUCTURED-DATA and MSG
// make the MSG text "app[procid]: msgid [sd] msg", so nothing is lost and the
// logged line reads like that of an RFC 3164 message.
#include <cstdint>
#include <string_view>

#include "syslog/IdSysLogMessage.h"

namespace hv {
namespace {

constexpr std::string_view kNil = "-";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsPrintUsAscii(char c) { return c >= 33 && c <= 126; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the text that each field reader advances only on success.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::size_t Position() const { return i_; }
  bool AtEnd() const { return i_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[i_]; }
  std::string_view Rest() const { return text_.substr(i_ < text_.size() ? i_ : text_.size()); }

  bool Take(char c) {
    if (Peek() != c || AtEnd()) return false;
    ++i_;
    return true;
  }

  // A run of 1 to max_length PRINTUSASCII bytes ending at a blank or the end.
  bool Word(std::size_t max_length, std::string_view& word) {
    std::size_t end = i_;
    while (end < text_.size() && IsPrintUsAscii(text_[end])) ++end;
    const std::size_t length = end - i_;
    if (length == 0 || length > max_length) return false;
    if (end < text_.size() && text_[end] != ' ') return false;
    word = text_.substr(i_, length);
    i_ = end;
    return true;
  }

  // Exactly `count` digits as a number.
  bool Digits(std::size_t count, int& value) {
    if (i_ + count > text_.size()) return false;
    int v = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const char c = text_[i_ + k];
      if (!IsDigit(c)) return false;
      v = v * 10 + (c - '0');
    }
    value = v;
    i_ += count;
    return true;
  }

  // An SD-NAME (section 6.3.2): 1 to 32 PRINTUSASCII except '=', ']' and '"'.
  bool SdName() {
    std::size_t end = i_;
    while (end < text_.size() && IsPrintUsAscii(text_[end]) && text_[end] != '=' && text_[end] != ']' &&
           text_[end] != '"')
      ++end;
    if (end == i_ || end - i_ > 32) return false;
    i_ = end;
    return true;
  }

  // A quoted PARAM-VALUE (section 6.3.3): '"', ']' and '\' are escaped with
  // '\' inside it. The escapes stay as sent in the logged text.
  bool QuotedValue() {
    if (!Take('"')) return false;
    for (std::size_t k = i_; k < text_.size(); ++k) {
      if (text_[k] == '\\') {
        ++k;
        continue;
      }
      if (text_[k] == '"') {
        i_ = k + 1;
        return true;
      }
    }
    return false;
  }

 private:
  std::string_view text_;
  std::size_t i_ = 0;
};

// TIMESTAMP (section 6.2.3): FULL-DATE "T" PARTIAL-TIME TIME-OFFSET, as the
// local date-time of that instant in whole seconds.
bool ReadTimestamp(Reader& r, DateTime& result) {
  int year, month, day, hour, minute, second;
  if (!r.Digits(4, year) || !r.Take('-') || !r.Digits(2, month) || !r.Take('-') || !r.Digits(2, day) || !r.Take('T') ||
      !r.Digits(2, hour) || !r.Take(':') || !r.Digits(2, minute) || !r.Take(':') || !r.Digits(2, second)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  if (r.Take('.')) {
    int fraction_digits = 0;
    while (IsDigit(r.Peek()) && !r.AtEnd()) {
      r.Take(r.Peek());
      ++fraction_digits;
    }
    if (fraction_digits < 1 || fraction_digits > 6) return false;
  }
  int offset_minutes = 0;
  if (!r.Take('Z')) {
    const char sign = r.Peek();
    if ((sign != '+' && sign != '-') || !r.Take(sign)) return false;
    int offset_hour, offset_minute;
    if (!r.Digits(2, offset_hour) || !r.Take(':') || !r.Digits(2, offset_minute) || offset_hour > 23 ||
        offset_minute > 59) {
      return false;
    }
    offset_minutes = (offset_hour * 60 + offset_minute) * (sign == '-' ? -1 : 1);
  }
  const std::int64_t utc_seconds = DaysFromCivil(year, month, day) * 86400 + std::int64_t{hour} * 3600 +
                                   std::int64_t{minute} * 60 + second - static_cast<std::int64_t>(offset_minutes) * 60;
  result = UnixSecondsToLocal(utc_seconds);
  result.msec = 0;
  return true;
}

// STRUCTURED-DATA (section 6.3): "-" or one or more SD-ELEMENTs.
bool ReadStructuredData(Reader& r, std::string_view& data) {
  const std::size_t start = r.Position();
  const std::string_view rest = r.Rest();
  if (r.Take('-')) {
    data = kNil;
  } else {
    if (r.Peek() != '[') return false;
    while (r.Take('[')) {
      if (!r.SdName()) return false;
      while (r.Take(' ')) {
        if (!r.SdName() || !r.Take('=') || !r.QuotedValue()) return false;
      }
      if (!r.Take(']')) return false;
    }
    data = rest.substr(0, r.Position() - start);
  }
  return r.AtEnd() || r.Peek() == ' ';
}

}  // namespace

bool TIdSysLogMessage::ReadRfc5424(std::size_t& p) {
  const std::string_view s = raw_message_;
  if (p < 1 || p > s.size()) return false;
  Reader r(s.substr(p - 1));

  // HEADER: VERSION SP TIMESTAMP SP HOSTNAME SP APP-NAME SP PROCID SP MSGID
  if (!r.Take('1') || !r.Take(' ')) return false;
  DateTime stamp;
  const std::size_t stamp_at = r.Position();
  const bool stamped = !r.Take('-');
  if (stamped && !ReadTimestamp(r, stamp)) return false;
  const std::string_view stamp_text = stamped ? s.substr(p - 1 + stamp_at, r.Position() - stamp_at) : kNil;
  std::string_view host, app, procid, msgid, data;
  if (!r.Take(' ') || !r.Word(255, host) || !r.Take(' ') || !r.Word(48, app) || !r.Take(' ') || !r.Word(128, procid) ||
      !r.Take(' ') || !r.Word(32, msgid) || !r.Take(' ') || !ReadStructuredData(r, data)) {
    return false;
  }
  std::string_view msg;
  if (r.Take(' ')) msg = r.Rest();
  if (msg.substr(0, kByteOrderMark.size()) == kByteOrderMark) msg.remove_prefix(kByteOrderMark.size());

  // Well formed: fill the message.
  time_stamp_ = stamped ? stamp : NowLocal();
  hostname_in_message_ = host != kNil;
  if (hostname_in_message_) {
    hostname_.assign(host.data(), host.size());
  } else {
    hostname_ = peer_;
  }
  const auto span_of = [&s](std::string_view part) {
    if (part == kNil) return RawSpan{};
    return RawSpan{static_cast<std::uint32_t>(part.data() - s.data()), static_cast<std::uint32_t>(part.size())};
  };
  msg_id_ = span_of(msgid);
  structured_data_ = span_of(data);
  stamp_ = span_of(stamp_text);
  app_name_ = span_of(app);
  proc_id_ = span_of(procid);
  rfc5424_ = true;
  // MSG runs to the end of the text; an absent one is empty there.
  raw_msg_at_ = msg.empty() ? s.size() : static_cast<std::size_t>(msg.data() - s.data());

  msg_.SetText({});
  if (app != kNil) msg_.AppendText(app);
  if (procid != kNil) {
    msg_.AppendText("[");
    msg_.AppendText(procid);
    msg_.AppendText("]");
  }
  bool first = true;
  if (app != kNil || procid != kNil) {
    msg_.AppendText(":");
    first = false;
  }
  // MSGID and STRUCTURED-DATA have "-" for none; a MSG of "-" is a text.
  const std::string_view parts[] = {msgid == kNil ? std::string_view() : msgid,
                                    data == kNil ? std::string_view() : data, msg};
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (!first) msg_.AppendText(" ");
    msg_.AppendText(part);
    first = false;
  }
  p = s.size() + 1;
  return true;
}

}  // namespace hv
