// The syslog message: reading the BSD syslog wire text (RFC 3164 4.1) with a
// fallback for every section that cannot be read, writing it back, and the
// tag convention of the MSG part. RFC 5424 reading is in its own file.
#include "syslog/IdSysLogMessage.h"

#include <cstdio>
#include <cstring>

#include "platform/resolver.h"
#include "syslog/tag.h"
#include "util/Utf8.h"

namespace hv {
namespace {

constexpr int kDefaultPri = 13;  // user.notice, RFC 3164 4.3.3

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsAsciiAlphaNumeric(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c); }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A decimal integer with an optional sign; false when the text is anything
// else or does not fit in 32 bits.
bool ParseInt32(std::string_view s, std::int32_t& value) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  std::int64_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

// Three letters in one number, ASCII letters folded to lower case and every
// other byte as it is (so "@" never matches "`"), to be compared at once.
constexpr std::uint32_t FoldedLetter(char letter) {
  const auto c = static_cast<unsigned char>(letter);
  return static_cast<std::uint32_t>(c) | (static_cast<unsigned>(c - 'A') < 26U ? 0x20U : 0U);
}

constexpr std::uint32_t MonthKey(const char* name) {
  return FoldedLetter(name[0]) << 16 | FoldedLetter(name[1]) << 8 | FoldedLetter(name[2]);
}

constexpr std::uint32_t MonthKeyOf(int month) { return MonthKey(kEnglishMonthNames[month - 1]); }

// 1 to 12 for the three-letter month name at `name` in any case, else 0.
// Every received datagram asks this: one folded key is looked up instead of
// comparing twelve names letter by letter.
int MonthOfName(const char* name) {
  switch (MonthKey(name)) {
    case MonthKeyOf(1):
      return 1;
    case MonthKeyOf(2):
      return 2;
    case MonthKeyOf(3):
      return 3;
    case MonthKeyOf(4):
      return 4;
    case MonthKeyOf(5):
      return 5;
    case MonthKeyOf(6):
      return 6;
    case MonthKeyOf(7):
      return 7;
    case MonthKeyOf(8):
      return 8;
    case MonthKeyOf(9):
      return 9;
    case MonthKeyOf(10):
      return 10;
    case MonthKeyOf(11):
      return 11;
    case MonthKeyOf(12):
      return 12;
    default:
      return 0;
  }
}

// One two-character field of the time stamp: blanks around it do not count,
// and a text that is not a number reads as 0.
int TimestampField(std::string_view two) {
  std::int32_t value = 0;
  if (!ParseInt32(TrimBlanks(two), value)) return 0;
  return value;
}

// "Mmm dd hh:mm:ss " (RFC 3164 4.1.2) with the current year, since the wire
// text carries none; a December stamp read in January (a message sent
// before New Year, read after it) is last year's. The separators at 4, 7, 10 and 13 are not checked, and a
// single-digit day may be written with a leading blank or zero.
bool DecodeTimestampText(std::string_view t, DateTime& result) {
  if (t.size() != 16) return false;
  const int month = MonthOfName(t.data());
  if (month == 0) return false;
  // Two digits, the form of nearly every field, are read here at once.
  const auto field = [t](std::size_t at) {
    const char tens = t[at];
    const char ones = t[at + 1];
    if (IsDigit(tens) && IsDigit(ones)) return (tens - '0') * 10 + (ones - '0');
    return TimestampField(t.substr(at, 2));
  };
  const int day = field(4);
  const int hour = field(7);
  const int minute = field(10);
  const int second = field(13);
  if (day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      t[15] != ' ') {
    return false;
  }
  const DateTime now = NowLocal();
  int year = now.year;
  if (month == 12 && now.month == 1) --year;
  if (day > 28 && day > DaysInMonth(year, month)) return false;
  result = DateTime{year, month, day, hour, minute, second, 0};
  return true;
}

// DecodeTimestampText with the last stamp read kept: a burst of messages
// carries the same stamp, and its reading depends only on its text and on the
// current year and month, which cannot change within one second.
bool TryDecodeTimestamp(std::string_view t, DateTime& result) {
  struct LastStamp {
    char text[16] = {};
    std::int64_t second = -1;
    DateTime value;
  };
  thread_local LastStamp last;
  if (t.size() != 16) return false;
  const std::int64_t second = NowUnixSeconds();
  if (second == last.second && std::memcmp(t.data(), last.text, sizeof last.text) == 0) {
    result = last.value;
    return true;
  }
  if (!DecodeTimestampText(t, result)) return false;
  std::memcpy(last.text, t.data(), sizeof last.text);
  last.second = second;
  last.value = result;
  return true;
}

// Appends a number in decimal, at least `width` digits, zero-padded.
void AppendNumber(std::string& out, long long value, int width = 1) {
  char buffer[24];
  const int n = std::snprintf(buffer, sizeof buffer, "%0*lld", width, value);
  out.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace

int FacilityCode(TIdSyslogFacility facility) {
  // Ordinals 8 and 9 are the only ones whose code differs.
  if (facility == sfClockDaemonOne) return 9;
  if (facility == sfUUCP) return 8;
  return static_cast<int>(facility);
}

TIdSyslogFacility FacilityOfCode(int code) {
  if (code == 8) return sfUUCP;
  if (code == 9) return sfClockDaemonOne;
  if (code < 0 || code > 23) return sfLocalUseSeven;
  return static_cast<TIdSyslogFacility>(code);
}

int SeverityCode(TIdSyslogSeverity severity) { return static_cast<int>(severity); }

TIdSyslogSeverity SeverityOfCode(int code) {
  if (code < 0 || code > 7) return slDebug;
  return static_cast<TIdSyslogSeverity>(code);
}

// ---------------------------------------------------------------------------
// TIdSysLogMsgPart

std::string TIdSysLogMsgPart::Process() const {
  const std::string_view text = text_;
  const std::size_t colon = TagLength(text, TagBlanks::kAllowed);
  if (colon == 0) return {};
  std::string_view tag = text.substr(0, colon - 1);
  const std::size_t bracket = tag.find('[');
  if (bracket != std::string_view::npos) tag = tag.substr(0, bracket);
  return std::string(tag);
}

std::int32_t TIdSysLogMsgPart::PID() const {
  const std::string_view text = text_;
  const std::size_t colon = TagLength(text, TagBlanks::kAllowed);
  if (colon == 0) return -1;
  const std::string_view tag = text.substr(0, colon - 1);
  const std::size_t open = tag.find('[');
  if (open == std::string_view::npos) return -1;
  std::string_view pid = tag.substr(open + 1);
  const std::size_t close = pid.find(']');
  if (close != std::string_view::npos) pid = pid.substr(0, close);
  if (pid.empty()) return -1;
  std::int32_t value = 0;
  if (!ParseInt32(pid, value)) {
    throw EConvertError("'" + std::string(pid) + "' is not a valid integer value");
  }
  return value;
}

std::string TIdSysLogMsgPart::Content() const {
  const std::size_t colon = TagLength(text_, TagBlanks::kAllowed);
  if (colon == 0) return text_;
  return text_.substr(colon);
}

std::string TIdSysLogMsgPart::PIDSection(std::int32_t pid) const {
  if (!pid_available_) return ":";
  std::string section = "[";
  AppendNumber(section, pid);
  section += "]:";
  return section;
}

int TIdSysLogMsgPart::MaxProcessLength() const { return 32 - static_cast<int>(PIDSection(PID()).size()); }

void TIdSysLogMsgPart::SetProcess(std::string_view value) {
  const int max_length = MaxProcessLength();
  std::string_view name = max_length > 0 ? value.substr(0, static_cast<std::size_t>(max_length)) : std::string_view();
  // A process name is a run of ASCII letters and digits; anything else ends it.
  std::size_t n = 0;
  while (n < name.size() && IsAsciiAlphaNumeric(name[n])) ++n;
  name = name.substr(0, n);
  std::string text(name);
  text += PIDSection(PID());
  text += Content();
  text_ = std::move(text);
}

void TIdSysLogMsgPart::SetPID(std::int32_t value) {
  std::string text = Process();
  text += PIDSection(value);
  text += Content();
  text_ = std::move(text);
}

void TIdSysLogMsgPart::SetPIDAvailable(bool value) {
  std::string text = Process();
  pid_available_ = value;
  text += PIDSection(PID());
  text += Content();
  // A part without process and content keeps no bare colon.
  if (!value && text == ":") text.clear();
  text_ = std::move(text);
}

void TIdSysLogMsgPart::SetContent(std::string_view value) {
  std::string text = Process();
  text += PIDSection(PID());
  text += value;
  text_ = std::move(text);
}

// ---------------------------------------------------------------------------
// TIdSysLogMessage

// A host whose own name has no address still makes messages, under its name.
TIdSysLogMessage::TIdSysLogMessage() : hostname_(LocalHostAddressOrName()) {}

TIdSysLogMessage::TIdSysLogMessage(std::string initial_hostname) : hostname_(std::move(initial_hostname)) {}

void TIdSysLogMessage::Reset(std::string_view initial_hostname) {
  msg_.Clear();
  facility_ = sfUserLevel;
  severity_ = slNotice;
  pri_ = 13;
  if (initial_hostname.empty()) {
    hostname_.clear();  // the receiver's case, every datagram: no copy at all
  } else {
    AssignText(hostname_, initial_hostname);
  }
  raw_msg_at_ = 0;
  ClearRfc5424Fields();
  time_stamp_ = DateTime{};
  raw_message_.clear();
  peer_.clear();
  hostname_in_message_ = false;
  read_cut_ = false;
}

void TIdSysLogMessage::Assign(const TIdSysLogMessage& source) {
  if (&source == this) return;
  SetPri(source.pri_);
  SetHostname(source.hostname_);
  msg_.Assign(source.msg_);
  time_stamp_ = source.time_stamp_;
}

void TIdSysLogMessage::TakeFrom(TIdSysLogMessage& source) noexcept {
  if (&source == this) return;
  pri_ = source.pri_;
  facility_ = source.facility_;
  severity_ = source.severity_;
  hostname_ = std::move(source.hostname_);
  msg_.TakeText(source.msg_);
  time_stamp_ = source.time_stamp_;
}

void TIdSysLogMessage::AssignWithHostname(const TIdSysLogMessage& source, std::string_view hostname) {
  if (&source == this || source.hostname_.find(' ') != std::string::npos ||
      hostname.find(' ') != std::string_view::npos) {
    // The refusals, raised with what was copied before them.
    Assign(source);
    SetHostname(hostname);
    return;
  }
  SetPri(source.pri_);
  AssignText(hostname_, hostname);
  msg_.Assign(source.msg_);
  time_stamp_ = source.time_stamp_;
}

void TIdSysLogMessage::SetFacility(TIdSyslogFacility value) {
  if (value == facility_) return;
  facility_ = value;
  UpdatePRI();
}

void TIdSysLogMessage::SetSeverity(TIdSyslogSeverity value) {
  if (value == severity_) return;
  severity_ = value;
  UpdatePRI();
}

void TIdSysLogMessage::SetHostname(std::string_view value) {
  if (value.find(' ') != std::string_view::npos) {
    throw EInvalidSyslogMessage("Invalid host name. A SYSLOG host name cannot contain any space (\"" +
                                std::string(value) + "\")+");
  }
  AssignText(hostname_, value);  // into the storage it has: no copy of a copy
}

void TIdSysLogMessage::SetRawMessage(std::string_view text) {
  AssignText(raw_message_, text);
  Parse();
}

void TIdSysLogMessage::SetPri(int value) {
  if (value == pri_) return;
  if (value < 0 || value > 191) {
    throw EInvalidSyslogMessage("Invalid syslog message: incorrect PRI number \"" + std::to_string(value) + "\"");
  }
  pri_ = static_cast<TIdSyslogPRI>(value);
  facility_ = FacilityOfCode(value / 8);
  severity_ = SeverityOfCode(value % 8);
}

void TIdSysLogMessage::UpdatePRI() { SetPri(FacilityCode(facility_) * 8 + SeverityCode(severity_)); }

void TIdSysLogMessage::ReadFromStream(std::string_view data, std::size_t count, std::string_view peer) {
  if (count > data.size()) count = data.size();
  const std::size_t n = Utf8CutLength(data.substr(0, count), max_length_);
  read_cut_ = count > max_length_;
  AssignText(peer_, peer);
  SetRawMessage(data.substr(0, n));
}

void TIdSysLogMessage::Parse() {
  ClearRfc5424Fields();
  std::size_t p = 1;
  ReadPRI(p);
  // "<PRI>1 " opens RFC 5424; a text without a PRI never does.
  if (p > 1 && ReadRfc5424(p)) return;
  ReadHeader(p);
  ReadMSG(p);
}

void TIdSysLogMessage::ReplaceNonASCII(std::string& text) {
  // Every received host name passes here and nearly none holds such a byte:
  // eight bytes are tested at once, and only a text with one is rewritten.
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 128) text[i] = '?';
  }
}

// The sections are read without raising errors: an unreadable section only
// selects its fallback, and the reader runs for every received datagram.
void TIdSysLogMessage::ReadPRI(std::size_t& p) {
  const std::string_view s = raw_message_;
  // Positions are 1-based: '<' at p, then one to four digits and '>'.
  const std::size_t start = p;
  if (start >= 1 && start <= s.size() && s[start - 1] == '<') {
    std::size_t i = start;  // 0-based: the first digit
    int value = 0;
    while (i < s.size() && i < start + 4 && IsDigit(s[i])) {
      value = value * 10 + (s[i] - '0');
      ++i;
    }
    if (i > start && i < s.size() && s[i] == '>' && value <= 191) {
      p = i + 2;  // 1-based, after the '>'
      SetPri(value);
      pri_read_ = true;
      return;
    }
  }
  SetPri(kDefaultPri);
  pri_read_ = false;
  p = start;
}

void TIdSysLogMessage::ReadHeader(std::size_t& p) {
  const std::string_view s = raw_message_;
  const std::string_view rest = p >= 1 && p <= s.size() ? s.substr(p - 1) : std::string_view();
  // Read in place: a non-ASCII byte fails the stamp as the '?' that
  // DecodeTimestamp makes of it would, being neither letter, digit nor blank.
  DateTime decoded;
  if (!TryDecodeTimestamp(rest.substr(0, 16), decoded)) {
    // Without a readable time stamp the header is taken as absent: the whole
    // text from p on is the MSG, and the sender's address names the host.
    time_stamp_ = NowLocal();
    hostname_ = peer_;
    hostname_in_message_ = false;
    return;
  }
  time_stamp_ = decoded;
  p += 16;
  const std::string_view after = rest.substr(16);
  const std::size_t blank = after.find(' ');
  const std::string_view host = blank == std::string_view::npos ? after : after.substr(0, blank);
  if (IsTagWord(host)) {
    // No host name: the tag and text stay as sent, the sender names the host.
    hostname_ = peer_;
    hostname_in_message_ = false;
    return;
  }
  AssignText(hostname_, host);
  ReplaceNonASCII(hostname_);
  hostname_in_message_ = !host.empty();
  p += host.size() + 1;
}

void TIdSysLogMessage::ReadMSG(std::size_t& p) {
  const std::string_view s = raw_message_;
  if (p >= 1 && p <= s.size()) {
    raw_msg_at_ = p - 1;
  } else {
    raw_msg_at_ = s.size();
  }
  msg_.SetText(RawMsg());
  p = s.size() + 1;
}

DateTime TIdSysLogMessage::DecodeTimestamp(std::string text) {
  ReplaceNonASCII(text);
  DateTime result;
  if (!TryDecodeTimestamp(text, result)) {
    throw EInvalidSyslogMessage("Invalid syslog message: incorrect timestamp \"" + text + "\"");
  }
  return result;
}

std::string TIdSysLogMessage::EncodeHeader() {
  const DateTime now = NowLocal();
  // The wire text has no year: a stamp from another year (or none at all)
  // would be read back as this year's, so it is renewed here.
  if (now.year != time_stamp_.year) time_stamp_ = now;
  const DateTime& t = time_stamp_;
  std::string header;
  header.reserve(16 + hostname_.size());
  header += (t.month >= 1 && t.month <= 12) ? kEnglishMonthNames[t.month - 1] : "???";
  header += ' ';
  // RFC 3164 4.1.2: a day below 10 is written with a leading blank.
  if (t.day < 10) header += ' ';
  AppendNumber(header, t.day);
  header += ' ';
  AppendNumber(header, t.hour, 2);
  header += ':';
  AppendNumber(header, t.minute, 2);
  header += ':';
  AppendNumber(header, t.second, 2);
  header += ' ';
  header += hostname_;
  return header;
}

std::string TIdSysLogMessage::EncodeMessage() {
  std::string header = EncodeHeader();
  std::string wire;
  wire.reserve(8 + header.size() + msg_.Text().size());
  wire += '<';
  AppendNumber(wire, pri_);
  wire += '>';
  wire += header;
  wire += ' ';
  wire += msg_.Text();
  wire.resize(Utf8CutLength(wire, max_length_));
  return wire;
}

}  // namespace hv
