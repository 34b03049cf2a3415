// Small text helpers shared by every layer.
#include "util/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace hv {

namespace {

// The first byte that NeedsEscape, or end. Every logged line is scanned, so
// eight bytes are tested at a time: a word with no byte below 32 and no 127
// is passed whole, and only a word with such a byte (a TAB, mostly) is
// looked at byte by byte.
const char* FindEscapable(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    // High bit set in a byte below 32 (bytes of 128 and more never count),
    // and in a byte that equals 127.
    const std::uint64_t below32 = (word - kOnes * 32) & ~word & kHighBits;
    const std::uint64_t del = word ^ (kOnes * 127);
    const std::uint64_t is_del = (del - kOnes) & ~del & kHighBits;
    if ((below32 | is_del) == 0) continue;
    for (int i = 0; i < 8; ++i) {
      if (NeedsEscape(static_cast<unsigned char>(p[i]))) return p + i;
    }
  }
  for (; p < end; ++p) {
    if (NeedsEscape(static_cast<unsigned char>(*p))) return p;
  }
  return end;
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) {
  const char* const end = text.data() + text.size();
  const char* run = text.data();
  // Whole runs of plain bytes are copied at once; logged lines rarely hold a
  // control byte at all.
  for (;;) {
    const char* bad = FindEscapable(run, end);
    out.append(run, static_cast<std::size_t>(bad - run));
    if (bad == end) return;
    const auto c = static_cast<unsigned char>(*bad);
    const char escaped[4] = {'#', static_cast<char>('0' + ((c >> 6) & 7)), static_cast<char>('0' + ((c >> 3) & 7)),
                             static_cast<char>('0' + (c & 7))};
    out.append(escaped, sizeof escaped);
    run = bad + 1;
  }
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text);
  return out;
}

std::string_view TrimControl(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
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
