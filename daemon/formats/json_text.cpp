// JSON strings and the structured-data object of the json line format.
#include "daemon/formats/json_text.h"

#include <cstring>

#include "util/byte_scan.h"

namespace hv {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at text[i] (Unicode 15, table 3-7: no
// overlong forms, no surrogates, nothing above U+10FFFF); 0 when it is none.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = at(i);
  const std::size_t left = text.size() - i;
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && IsContinuation(at(i + 1)) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !IsContinuation(at(i + 2))) return 0;
    const unsigned char second = at(i + 1);
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = c == 0xED ? 0x9F : 0xBF;
    return second >= low && second <= high ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !IsContinuation(at(i + 2)) || !IsContinuation(at(i + 3))) return 0;
    const unsigned char second = at(i + 1);
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
    return second >= low && second <= high ? 4 : 0;
  }
  return 0;
}

// Bit i set for each byte i of the sixteen at p that cannot stand in a JSON
// string's content as it is: below 0x20, '"', '\\', DEL and every byte from
// 0x80 (looked at as UTF-8 apart).
unsigned JsonWorkBits(const char* p) {
  const Bytes16 v = LoadBytes16(p);
#if defined(__SSE2__)
  // Signed: the bytes from 0x80 count as below 0x20 too.
  const __m128i low_or_high = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  const __m128i del = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low_or_high, quote), _mm_or_si128(backslash, del))));
#else
  const Bytes16 hits = reinterpret_cast<Bytes16>((v < 0x20) | (v >= 0x7F) | (v == '"') | (v == '\\'));
  unsigned bits = 0;
  for (int i = 0; i < 16; ++i) bits |= (hits[i] & 1u) << i;
  return bits;
#endif
}

// The string's content without its quotes, appended: a text with nothing
// to escape (nearly every one) in one append.
void AppendJsonChars(std::string& out, std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* at = FindFirstByte(begin, begin, end, [](const char* p) { return JsonWorkBits(p); });
  out.append(begin, static_cast<std::size_t>(at - begin));
  if (at == end) return;
  const std::size_t start = out.size();
  out.resize(start + kJsonBytesPerByte * static_cast<std::size_t>(end - at));
  char* const written = WriteJsonChars(out.data() + start, text, static_cast<std::size_t>(at - begin));
  out.resize(static_cast<std::size_t>(written - out.data()));
}

// A PARAM-VALUE's content with its escapes undone: '\' before '"', '\' or
// ']' stands for that byte; before any other byte it is kept (RFC 5424 6.3.3).
void AppendParamValue(std::string& out, std::string_view value) {
  std::size_t i = 0;
  for (std::size_t k = 0; k + 1 < value.size(); ++k) {
    if (value[k] != '\\') continue;
    const char next = value[k + 1];
    if (next != '"' && next != '\\' && next != ']') continue;
    AppendJsonChars(out, value.substr(i, k - i));
    i = ++k;  // the escaped byte starts the next piece
  }
  AppendJsonChars(out, value.substr(i));
}

}  // namespace

char* WriteJsonChars(char* out, std::string_view text, std::size_t from) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* run = begin + from;
  for (;;) {
    // A run of bytes that need nothing, found sixteen at a time.
    const char* at = FindFirstByte(begin, run, end, [](const char* p) { return JsonWorkBits(p); });
    std::memcpy(out, run, static_cast<std::size_t>(at - run));
    out += at - run;
    if (at == end) return out;
    const auto c = static_cast<unsigned char>(*at);
    std::size_t taken = 1;
    if (c == '"' || c == '\\') {
      *out++ = '\\';
      *out++ = static_cast<char>(c);
    } else if (c < 0x80) {
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      std::memcpy(out, escape, sizeof escape);
      out += sizeof escape;
    } else if (const std::size_t length = Utf8SequenceLength(text, static_cast<std::size_t>(at - begin));
               length != 0) {
      std::memcpy(out, at, length);
      out += length;
      taken = length;
    } else {
      std::memcpy(out, "\\ufffd", 6);
      out += 6;
    }
    run = at + taken;
  }
}

char* WriteJsonString(char* out, std::string_view text) {
  *out++ = '"';
  out = WriteJsonChars(out, text, 0);
  *out++ = '"';
  return out;
}

void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  AppendJsonChars(out, text);
  out.push_back('"');
}

void AppendStructuredDataObject(std::string& out, std::string_view data) {
  // The reader let only well-formed data through; a text that is not is
  // read as far as it goes, and the object still closes.
  out.push_back('{');
  std::size_t i = 0;
  bool first_element = true;
  while (i < data.size() && data[i] == '[') {
    const std::size_t id_end = data.find_first_of(" ]", i + 1);
    if (id_end == std::string_view::npos) break;
    if (!first_element) out.push_back(',');
    first_element = false;
    AppendJsonString(out, data.substr(i + 1, id_end - i - 1));
    out.append(":{");
    i = id_end;
    bool first_param = true;
    while (i < data.size() && data[i] == ' ') {
      const std::size_t equals = data.find('=', i + 1);
      if (equals == std::string_view::npos || equals + 1 >= data.size() || data[equals + 1] != '"') break;
      std::size_t end = equals + 2;
      while (end < data.size() && data[end] != '"') end += data[end] == '\\' ? 2 : 1;
      if (end >= data.size()) break;
      if (!first_param) out.push_back(',');
      first_param = false;
      AppendJsonString(out, data.substr(i + 1, equals - i - 1));
      out.push_back(':');
      out.push_back('"');
      AppendParamValue(out, data.substr(equals + 2, end - equals - 2));
      out.push_back('"');
      i = end + 1;
    }
    out.push_back('}');
    if (i >= data.size() || data[i] != ']') break;
    ++i;
  }
  out.push_back('}');
}

}  // namespace hv
