// JSON strings and the structured-data object of the json line format.
#include "daemon/formats/json_text.h"

#include <cstdint>
#include <cstring>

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

std::uint64_t Load8(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Whether any byte of the word is below 0x20, '"', '\\', 0x7F or above:
// the bytes a JSON string's content cannot take as they are. The tests
// for "some byte is zero" and "some byte is below n" are exact for the
// word as a whole, whatever the byte order.
bool AnyNeedsEscape(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  const bool below_blank = ((word - kOnes * 0x20) & ~word & kHigh) != 0;
  return below_blank || (word & kHigh) != 0 || has_zero(word ^ (kOnes * '"')) || has_zero(word ^ (kOnes * '\\')) ||
         has_zero(word ^ (kOnes * 0x7F));
}

// The string's content without its quotes.
void AppendJsonChars(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t i = 0;
  while (i < text.size()) {
    // A run of bytes that need nothing: nearly every text is one run.
    std::size_t run = i;
    // Eight bytes at a time while none of them needs anything.
    while (text.size() - run >= 8 && !AnyNeedsEscape(Load8(text.data() + run))) run += 8;
    while (run < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[run]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x7F) break;
      ++run;
    }
    out.append(text.data() + i, run - i);
    i = run;
    if (i >= text.size()) break;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (c < 0x80) {
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(escape, sizeof escape);
      ++i;
    } else if (const std::size_t length = Utf8SequenceLength(text, i); length != 0) {
      out.append(text.data() + i, length);
      i += length;
    } else {
      out.append("\\ufffd");
      ++i;
    }
  }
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
