// Small text helpers shared by every layer.
#include "util/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "util/Utf8.h"
#include "util/byte_scan.h"

namespace hv {

namespace {

// Bit i set for each byte i of the sixteen at p that NeedsEscape.
unsigned EscapableBits(const char* p) {
  const Bytes16 v = LoadBytes16(p);
#if defined(__SSE2__)
  const __m128i below_blank = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(31)), v);
  const __m128i tab = _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'));
  const __m128i del = _mm_cmpeq_epi8(v, _mm_set1_epi8(127));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(tab, below_blank), del)));
#else
  const Bytes16 hits = reinterpret_cast<Bytes16>(((v < 32) & (v != '\t')) | (v == 127));
  unsigned bits = 0;
  for (int i = 0; i < 16; ++i) bits |= (hits[i] & 1u) << i;
  return bits;
#endif
}

// The first byte from p on that NeedsEscape, or end. Every logged line is
// scanned, so sixteen bytes are tested at a time.
const char* FindEscapable(const char* begin, const char* p, const char* end) {
  return FindFirstByte(begin, p, end, [](const char* at) { return EscapableBits(at); });
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) {
  const char* const end = text.data() + text.size();
  const char* run = text.data();
  // Whole runs of plain bytes are copied at once; logged lines rarely hold a
  // control byte at all.
  for (;;) {
    const char* bad = FindEscapable(text.data(), run, end);
    out.append(run, static_cast<std::size_t>(bad - run));
    if (bad == end) return;
    const auto c = static_cast<unsigned char>(*bad);
    const char escaped[4] = {'#', static_cast<char>('0' + ((c >> 6) & 7)), static_cast<char>('0' + ((c >> 3) & 7)),
                             static_cast<char>('0' + (c & 7))};
    out.append(escaped, sizeof escaped);
    run = bad + 1;
  }
}

void EscapeInPlace(std::string& text, std::size_t from, std::string& scratch) {
  const char* const begin = text.data() + from;
  const char* const end = text.data() + text.size();
  const char* bad = FindEscapable(begin, begin, end);
  if (bad == end) return;
  scratch.assign(bad, end);
  text.resize(static_cast<std::size_t>(bad - text.data()));
  AppendEscaped(text, scratch);
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text);
  return out;
}

std::string EscapeWithin(std::string_view text, std::size_t limit) {
  // How much of the text fits once escaped: an escaped byte takes four.
  std::size_t size = 0;
  std::size_t n = 0;
  for (; n < text.size(); ++n) {
    const std::size_t cost = NeedsEscape(static_cast<unsigned char>(text[n])) ? 4 : 1;
    if (size + cost > limit) break;
    size += cost;
  }
  // Escaped bytes are ASCII, so a character boundary of the text is one of
  // its escaped form too.
  n = Utf8CutLength(text, n);
  std::string out;
  out.reserve(size);
  AppendEscaped(out, text.substr(0, n));
  return out;
}

namespace {
constexpr char LowerAsciiChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return LowerAsciiChar(x) == LowerAsciiChar(y); });
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAsciiChar(c);
  return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

std::string ErrorText(std::string_view what, long long code, std::string_view system_text) {
  std::string text(what);
  text += ": ";
  text += std::to_string(code);
  text += " (";
  text += system_text;
  text += ')';
  return text;
}

std::string ErrorText(std::string_view what, const std::error_code& ec) {
  return ErrorText(what, ec.value(), ec.message());
}

}  // namespace hv
