// Message parts and RFC 3339 time texts of the line formats.
#include "daemon/formats/line_parts.h"

#include <charconv>

#include "syslog/tag.h"
#include "util/Text.h"

namespace hv {

namespace {

// Drops blanks, line ends and other control bytes. The cast keeps bytes from 0x80, which a signed
// `char` would place below 32. A text of blanks alone becomes empty.
std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

void AppendTwoDigits(std::string& out, int value) {
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

// Returns the place after the two digits, so that calls can be chained. Only the last two digits
// are written: 2026 gives "26".
char* PutTwoDigits(char* at, int value) {
  at[0] = static_cast<char>('0' + value / 10 % 10);
  at[1] = static_cast<char>('0' + value % 10);
  return at + 2;
}

// "YYYY-MM-DDThh:mm:ss", made on the stack and appended at once: a
// push_back per character was a tenth of a json line's cost.
void AppendDateTime(std::string& out, const DateTime& t) {
  // Exactly the length of the text, with no closing zero. The year is written in halves: 2026 /
  // 100 gives "20", then 2026 gives "26".
  char text[19];
  char* at = PutTwoDigits(text, t.year / 100);
  at = PutTwoDigits(at, t.year);
  *at++ = '-';
  at = PutTwoDigits(at, t.month);
  *at++ = '-';
  at = PutTwoDigits(at, t.day);
  *at++ = 'T';
  at = PutTwoDigits(at, t.hour);
  *at++ = ':';
  at = PutTwoDigits(at, t.minute);
  *at++ = ':';
  at = PutTwoDigits(at, t.second);
  out.append(text, static_cast<std::size_t>(at - text));
}

}  // namespace

LineParts PartsOf(const MessageRecord& record) {
  // An RFC 5424 message has its fields apart already; the steps below split the tag of the other
  // form.
  if (record.IsRfc5424()) return {record.AppName(), record.ProcId(), TrimEnd(record.Rfc5424Msg())};
  const std::string_view text = record.Text();
  const std::size_t tag_length = record.TagLength();
  if (tag_length == 0) return {{}, {}, TrimEnd(text)};
  LineParts parts;
  // The last byte that TagLength counts is left out of the tag. With "sshd[77]: text" and a length
  // of 9, app is "sshd", pid "77" and msg "text".
  std::string_view tag = text.substr(0, tag_length - 1);
  if (const std::size_t open = tag.find('['); open != std::string_view::npos) {
    parts.pid = tag.substr(open + 1);
    // Without a ']' the search finds nothing and the rest of the tag is the PID.
    parts.pid = parts.pid.substr(0, parts.pid.find(']'));
    tag = tag.substr(0, open);
  }
  parts.app = tag;
  std::string_view msg = text.substr(tag_length);
  // Only one space separates tag and message; further ones belong to the message.
  if (!msg.empty() && msg.front() == ' ') msg.remove_prefix(1);
  parts.msg = TrimEnd(msg);
  return parts;
}

void AppendDecimal(std::string& out, long long value) {
  // The longest `long long` takes 20 characters with its sign, so the conversion can't run out of
  // room.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// Touches only the text from `line_start` on, so earlier lines in the buffer stay. Trimming comes
// before escaping, so that a trailing line end is dropped and not escaped.
void EndEscapedLine(std::string& out, std::size_t line_start, std::string& scratch) {
  const std::string_view line = TrimEnd(std::string_view(out).substr(line_start));
  out.resize(line_start + line.size());
  EscapeInPlace(out, line_start, scratch);
}

// The zone is kept with the date because the local offset can change between two seconds, as with
// summer time.
void Rfc3339Clock::Update(std::int64_t unix_seconds) {
  if (unix_seconds == second_) return;
  second_ = unix_seconds;
  date_time_.clear();
  AppendDateTime(date_time_, UnixSecondsToLocal(unix_seconds));
  const int offset = LocalOffsetMinutes(unix_seconds);
  // The sign is taken off first, as / and % of a negative number would spoil the digits: -210
  // gives "-03:30".
  const int magnitude = offset < 0 ? -offset : offset;
  zone_.assign(1, offset < 0 ? '-' : '+');
  AppendTwoDigits(zone_, magnitude / 60);
  zone_.push_back(':');
  AppendTwoDigits(zone_, magnitude % 60);
}

void Rfc3339Clock::AppendMilliseconds(std::string& out, std::int64_t unix_ms) {
  std::int64_t seconds = unix_ms / 1000;
  int ms = static_cast<int>(unix_ms % 1000);
  // Division rounds toward zero, so times before 1970 need a step back: -1 ms gives second -1 and
  // 999 ms.
  if (ms < 0) {
    ms += 1000;
    --seconds;
  }
  Update(seconds);
  out.append(date_time_);
  out.push_back('.');
  out.push_back(static_cast<char>('0' + ms / 100));
  AppendTwoDigits(out, ms % 100);
  // Fills up to six digits: 5 ms is written ".005000".
  out.append("000");
  out.append(zone_);
}

// `t` has no zone, so the offset in force at `near` is used for it.
void Rfc3339Clock::AppendLocal(std::string& out, const DateTime& t, std::int64_t near) {
  Update(near);
  AppendDateTime(out, t);
  out.append(zone_);
}

// On false nothing has been appended, so the caller can write another time instead.
bool AppendStampText(std::string& out, std::string_view stamp, bool need_fraction) {
  // The reader took it as "YYYY-MM-DDThh:mm:ss[.f{1,6}](Z|+hh:mm|-hh:mm)".
  if (stamp.size() < 20) return false;
  std::string_view zone = stamp.substr(19);
  std::string_view fraction;
  if (zone.front() == '.') {
    std::size_t digits = 1;
    while (digits < zone.size() && zone[digits] >= '0' && zone[digits] <= '9') ++digits;
    fraction = zone.substr(1, digits - 1);
    zone.remove_prefix(digits);
  }
  if (fraction.empty() && need_fraction) return false;
  out.append(stamp.substr(0, 19));
  if (!fraction.empty()) {
    out.push_back('.');
    out.append(fraction);
    // ".5" becomes ".500000", and a text without a fraction stays without one.
    out.append(6 - (fraction.size() < 6 ? fraction.size() : 6), '0');
  }
  out.append(zone == "Z" ? std::string_view("+00:00") : zone);
  return true;
}

void AppendTaggedText(std::string& out, const MessageRecord& record) {
  if (!record.IsRfc5424()) {
    out.append(record.Text());
    return;
  }
  const LineParts parts = PartsOf(record);
  out.append(parts.app);
  if (!parts.pid.empty()) {
    out.push_back('[');
    out.append(parts.pid);
    out.push_back(']');
  }
  // With neither app nor pid, the message stands alone without ": ".
  if (!parts.app.empty() || !parts.pid.empty()) out.append(": ");
  out.append(parts.msg);
}

void AppendMessageTime(std::string& out, const MessageRecord& record, Rfc3339Clock& clock) {
  // The sender's own stamp comes first, with its own zone and digits; the clock serves only when
  // there is none.
  if (AppendStampText(out, record.StampText(), false)) return;
  // The daemon's own messages carry no stamp of their own: they were made
  // when they were routed (the working message keeps its last sender's).
  if (record.Received() == nullptr) {
    clock.AppendMilliseconds(out, record.ReceivedMilliseconds());
    return;
  }
  clock.AppendLocal(out, record.SentTimeStamp(), record.ReceivedTime());
}

}  // namespace hv
