// Reading back the json line format: a small strict JSON reader (RFC 8259)
// for the one object shape JsonFormat writes.
#include "daemon/formats/json_line_reader.h"

#include <cstdint>

namespace hv {

namespace {

// Space (32) is left out, so a word that passes cannot split a header. Bytes from 0x80 fail
// whether `char` is signed (negative) or not (above 126).
bool IsPrintUsAscii(char c) { return c >= 33 && c <= 126; }

// A cursor over the body; every reader returns false at the first fault and
// leaves the error text in `error`.
class JsonCursor {
 public:
  // Neither the text nor the error string is copied: both must outlive the cursor.
  JsonCursor(std::string_view text, std::string& error) : text_(text), error_(error) {}

  // The first fault wins: an outer reader may call Fail again on its way out without hiding the
  // more exact text. This relies on `error` being empty at the start, which ReadJsonLine sees to.
  // The result is always false, so a reader can return the call itself.
  bool Fail(std::string text) {
    if (error_.empty()) error_ = std::move(text) + " at byte " + std::to_string(i_);
    return false;
  }
  void SkipBlanks() {
    while (i_ < text_.size() && (text_[i_] == ' ' || text_[i_] == '\t' || text_[i_] == '\n' || text_[i_] == '\r')) ++i_;
  }
  bool AtEnd() const { return i_ >= text_.size(); }
  // The '\0' at the end matches none of the characters the callers test for, so they need no end
  // check of their own.
  char Peek() const { return AtEnd() ? '\0' : text_[i_]; }
  // Leading blanks are consumed even when the answer is false; the character itself only on a
  // match. No error text is set, so this suits optional tokens and Expect the required ones.
  bool Take(char c) {
    SkipBlanks();
    if (AtEnd() || text_[i_] != c) return false;
    ++i_;
    return true;
  }
  bool Expect(char c) { return Take(c) || Fail(std::string("'") + c + "' expected"); }

  // A JSON string (7), its escapes undone; \u escapes become UTF-8, a lone
  // surrogate U+FFFD. Control bytes must be escaped.
  bool String(std::string& out) {
    // Callers reuse one buffer from key to key, so the old content must go first.
    out.clear();
    if (!Take('"')) return Fail("string expected");
    while (!AtEnd()) {
      const char c = text_[i_++];
      if (c == '"') return true;
      // Without the cast, a signed `char` would make each byte from 0x80 look like a control byte.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control byte in a string");
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      // A backslash as the last byte has nothing to escape and ends as "string not ended".
      if (AtEnd()) break;
      const char e = text_[i_++];
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::uint32_t code = 0;
          if (!Hex4(code)) return false;
          if (code >= 0xD800 && code <= 0xDBFF && text_.substr(i_, 2) == "\\u") {
            i_ += 2;
            std::uint32_t low = 0;
            if (!Hex4(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else {
              AppendUtf8(out, 0xFFFD);
              code = low;
            }
          }
          // Surrogates have no valid UTF-8 form, so one left over here is replaced before it is
          // encoded.
          if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
          AppendUtf8(out, code);
          break;
        }
        default:
          return Fail("unknown escape in a string");
      }
    }
    return Fail("string not ended");
  }

  // A JSON number (6); `integer` is set when it is a whole number of at
  // most 18 digits without fraction or exponent.
  bool Number(std::optional<long long>& integer) {
    SkipBlanks();
    const bool negative = Peek() == '-';
    if (negative) ++i_;
    const std::size_t digits_start = i_;
    while (!AtEnd() && text_[i_] >= '0' && text_[i_] <= '9') ++i_;
    const std::size_t digits = i_ - digits_start;
    // JSON allows no leading zeros: "0" passes, "007" and a bare "-" do not.
    if (digits == 0 || (digits > 1 && text_[digits_start] == '0')) return Fail("bad number");
    bool whole = true;
    if (Peek() == '.') {
      whole = false;
      ++i_;
      if (!Digits()) return Fail("bad number");
    }
    if (Peek() == 'e' || Peek() == 'E') {
      whole = false;
      ++i_;
      if (Peek() == '+' || Peek() == '-') ++i_;
      if (!Digits()) return Fail("bad number");
    }
    // A fraction, an exponent or more than 18 digits is still a valid number, but leaves `integer`
    // empty. SkipScalar accepts such a value; Code and the pid refuse it.
    integer.reset();
    // The largest value of 18 digits is below 2^63, so neither the sum nor its negation can
    // overflow.
    if (whole && digits <= 18) {
      long long value = 0;
      for (std::size_t k = digits_start; k < digits_start + digits; ++k) value = value * 10 + (text_[k] - '0');
      integer = negative ? -value : value;
    }
    return true;
  }

  // Only the word's own bytes are compared. "nullx" matches here and fails at the next step, where
  // ',' or '}' must follow. A mismatch sets no error, so the caller can try another kind of value.
  bool Word(std::string_view word) {
    SkipBlanks();
    if (text_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

 private:
  // At least one digit is required, as after '.' or an exponent. The caller sets the error text.
  bool Digits() {
    const std::size_t start = i_;
    while (!AtEnd() && text_[i_] >= '0' && text_[i_] <= '9') ++i_;
    return i_ > start;
  }
  bool Hex4(std::uint32_t& code) {
    // Checking for all four digits first lets the loop read without an end check.
    if (i_ + 4 > text_.size()) return Fail("short \\u escape");
    code = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = text_[i_++];
      code <<= 4;
      if (h >= '0' && h <= '9')
        code |= static_cast<std::uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        code |= static_cast<std::uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        code |= static_cast<std::uint32_t>(h - 'A' + 10);
      else
        return Fail("bad \\u escape");
    }
    return true;
  }
  // Takes codes up to 0x10FFFF that are no surrogates; String makes sure of both. U+00E9 becomes
  // C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
  static void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  std::string_view text_;
  std::size_t i_ = 0;
  std::string& error_;
};

// A string, or null (read as empty).
bool StringOrNull(JsonCursor& in, std::string& out) {
  // Word must come first: String would record an error on "null", while a failed Word leaves none
  // behind.
  if (in.Word("null")) {
    out.clear();
    return true;
  }
  return in.String(out);
}

// Takes whole numbers from 0 to `max`; 3.0 is refused because Number leaves it without an integer.
// `out` is written only on success.
bool Code(JsonCursor& in, int max, int& out) {
  std::optional<long long> value;
  if (!in.Number(value)) return false;
  if (!value || *value < 0 || *value > max) return in.Fail("code out of range");
  out = static_cast<int>(*value);
  return true;
}

// An SD-NAME (RFC 5424 6.3.2): 1 to 32 PRINTUSASCII except '=', ']', '"'.
bool IsSdName(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name)
    if (!IsPrintUsAscii(c) || c == '=' || c == ']' || c == '"') return false;
  return true;
}

// "sd": {"id":{"name":"value",...},...} as [id name="value"...]..., each
// value with '"', '\' and ']' escaped (RFC 5424 6.3.3).
bool StructuredData(JsonCursor& in, std::string& out) {
  out.clear();
  if (!in.Expect('{')) return false;
  // An empty object leaves `out` empty, which Rfc5424LineOf writes as "-".
  if (in.Take('}')) return true;
  std::string id, name, value;
  // After each comma the loop demands another element, so a trailing comma is a fault.
  do {
    if (!in.String(id) || !in.Expect(':') || !in.Expect('{')) return false;
    // The name goes into the text unescaped, so it must be checked: a ']' or a blank in it would
    // end the SD-ID early.
    if (!IsSdName(id)) return in.Fail("bad SD-ID");
    out.push_back('[');
    out.append(id);
    // An id with no parameters is valid: {"b":{}} gives [b].
    if (!in.Take('}')) {
      do {
        if (!in.String(name) || !in.Expect(':') || !in.String(value)) return false;
        if (!IsSdName(name)) return in.Fail("bad PARAM-NAME");
        out.push_back(' ');
        out.append(name);
        out.append("=\"");
        for (char c : value) {
          // The reverse of what AppendStructuredDataObject undoes: the value a]b is written a\]b,
          // so that the bracket does not close the element.
          if (c == '"' || c == '\\' || c == ']') out.push_back('\\');
          out.push_back(c);
        }
        out.push_back('"');
      } while (in.Take(','));
      if (!in.Expect('}')) return false;
    }
    out.push_back(']');
  } while (in.Take(','));
  return in.Expect('}');
}

// The value of a key the reader does not use: a scalar only.
bool SkipScalar(JsonCursor& in) {
  // Peek does not skip blanks itself, so the choice below would otherwise see the space after the
  // colon.
  in.SkipBlanks();
  std::string ignored;
  std::optional<long long> number;
  switch (in.Peek()) {
    case '"':
      return in.String(ignored);
    case 't':
      return in.Word("true") || in.Fail("bad value");
    case 'f':
      return in.Word("false") || in.Fail("bad value");
    case 'n':
      return in.Word("null") || in.Fail("bad value");
    default:
      // An object or array also lands here and fails as "bad number", so unknown keys can't bring
      // in nesting.
      return in.Number(number);
  }
}

// The header word of RFC 5424 for `text`: "-" when empty, bytes outside
// PRINTUSASCII as '_', at most `max` bytes.
void AppendHeaderWord(std::string& out, std::string_view text, std::size_t max) {
  if (text.empty()) {
    out.push_back('-');
    return;
  }
  // The cut counts bytes, and each byte outside the range gets its own '_': a two-byte letter
  // becomes "__".
  if (text.size() > max) text = text.substr(0, max);
  for (char c : text) out.push_back(IsPrintUsAscii(c) ? c : '_');
}

}  // namespace

std::optional<JsonLineFields> ReadJsonLine(std::string_view body, std::string& error) {
  // Fail keeps a text that is already there, so one left from an earlier call would hide the new
  // fault.
  error.clear();
  if (body.size() > kMaxJsonLineBytes) {
    error = "body of " + std::to_string(body.size()) + " bytes is too long";
    return std::nullopt;
  }
  JsonCursor in(body, error);
  JsonLineFields fields;
  // Bits for the required keys alone. The fields can't tell by themselves: a facility_code of 0 is
  // a valid value as well as the default.
  enum Seen : unsigned { kHost = 1, kFacility = 2, kSeverity = 4, kMsg = 8 };
  unsigned seen = 0;
  unsigned repeated_guard = 0;  // every known key at most once
  if (!in.Expect('{')) return std::nullopt;
  std::string key;
  if (!in.Take('}')) {
    do {
      if (!in.String(key) || !in.Expect(':')) return std::nullopt;
      static constexpr std::string_view kKnown[] = {
          "time", "host", "from", "facility_code", "severity_code", "app", "pid", "msgid", "sd", "msg"};
      // The bit is the key's place in kKnown: "time" is 1, "msg" is 1 << 9 = 512. Unknown keys
      // keep 0 and may repeat. These bits are separate from those of Seen.
      unsigned bit = 0;
      for (std::size_t k = 0; k < std::size(kKnown); ++k)
        if (key == kKnown[k]) bit = 1u << k;
      if (bit != 0) {
        if (repeated_guard & bit) return in.Fail("key \"" + key + "\" repeated"), std::nullopt;
        repeated_guard |= bit;
      }
      bool ok = true;
      if (key == "time") {
        ok = StringOrNull(in, fields.time);
      } else if (key == "host") {
        // Unlike "from" or "app", the host may not be null.
        ok = in.String(fields.host);
        seen |= kHost;
      } else if (key == "from") {
        ok = StringOrNull(in, fields.from);
      } else if (key == "facility_code") {
        ok = Code(in, 23, fields.facility_code);
        seen |= kFacility;
      } else if (key == "severity_code") {
        ok = Code(in, 7, fields.severity_code);
        seen |= kSeverity;
      } else if (key == "app") {
        ok = StringOrNull(in, fields.app);
      } else if (key == "pid") {
        // A null leaves the pid empty; JsonFormat writes it for a PID that is no number.
        if (!in.Word("null")) {
          std::optional<long long> pid;
          ok = in.Number(pid);
          // The limit is nine digits, the same as in PidNumber of the writer.
          if (ok && (!pid || *pid < 0 || *pid > 999999999)) ok = in.Fail("bad pid");
          fields.pid = pid;
        }
      } else if (key == "msgid") {
        ok = StringOrNull(in, fields.msgid);
      } else if (key == "sd") {
        ok = StructuredData(in, fields.structured_data);
      } else if (key == "msg") {
        ok = in.String(fields.msg);
        seen |= kMsg;
      } else {
        // JsonFormat's own "received", "facility" and "severity" end here: the codes are used and
        // the names ignored.
        ok = SkipScalar(in);
      }
      if (!ok) return std::nullopt;
    } while (in.Take(','));
    if (!in.Expect('}')) return std::nullopt;
  }
  // Blanks include line ends, so a trailing "\n" passes, but a second object is refused.
  in.SkipBlanks();
  if (!in.AtEnd()) return in.Fail("text after the object"), std::nullopt;
  // Only the characters are checked, not the form of the time; an empty one passes.
  for (char c : fields.time)
    if (!IsPrintUsAscii(c)) return in.Fail("bad \"time\""), std::nullopt;
  // These checks must wait until the whole object is read, since keys may come in any order.
  if ((seen & kHost) == 0) return in.Fail("no \"host\""), std::nullopt;
  if (fields.host.empty()) return in.Fail("empty \"host\""), std::nullopt;
  if ((seen & kFacility) == 0) return in.Fail("no \"facility_code\""), std::nullopt;
  if ((seen & kSeverity) == 0) return in.Fail("no \"severity_code\""), std::nullopt;
  if ((seen & kMsg) == 0) return in.Fail("no \"msg\""), std::nullopt;
  return fields;
}

std::string Rfc5424LineOf(const JsonLineFields& fields) {
  std::string line;
  // The 128 bytes are room for a usual header; a longer one merely makes the string grow.
  line.reserve(fields.msg.size() + fields.structured_data.size() + 128);
  line.push_back('<');
  // PRI packs both codes: facility 3 and severity 6 give 3 * 8 + 6 = 30. The ranges set by Code
  // keep it at 191 or less.
  line.append(std::to_string(fields.facility_code * 8 + fields.severity_code));
  line.append(">1 ");
  // The time is checked by the RFC 5424 reader: a bad one makes the line
  // no RFC 5424 message.
  AppendHeaderWord(line, fields.time, 64);
  line.push_back(' ');
  AppendHeaderWord(line, fields.host, 255);
  line.push_back(' ');
  AppendHeaderWord(line, fields.app, 48);
  line.push_back(' ');
  AppendHeaderWord(line, fields.pid ? std::to_string(*fields.pid) : std::string(), 128);
  line.push_back(' ');
  AppendHeaderWord(line, fields.msgid, 32);
  line.push_back(' ');
  // Structured data goes in as it is: it holds blanks and quotes that AppendHeaderWord would turn
  // into '_'.
  if (fields.structured_data.empty())
    line.push_back('-');
  else
    line.append(fields.structured_data);
  // An empty message gets no separating space, so the line ends with the structured data.
  if (!fields.msg.empty()) {
    line.push_back(' ');
    line.append(fields.msg);
  }
  return line;
}

}  // namespace hv
