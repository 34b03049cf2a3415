// Small text helpers shared by every layer: escaping of control bytes,
// trimming, ASCII case-insensitive comparison, line splitting and the one
// form of error texts. Nothing here touches the system.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace hv {

// True for the bytes that would let a sender forge lines or drive a
// terminal: every byte below 32 except TAB, and DEL (127).
constexpr bool NeedsEscape(unsigned char c) { return (c < 32 && c != '\t') || c == 127; }

// Appends the text with each byte that NeedsEscape written as '#' and three
// octal digits (line feed becomes "#012"); every other byte is kept.
void AppendEscaped(std::string& out, std::string_view text);
std::string EscapeControls(std::string_view text);
// The text as AppendEscaped writes it, in at most `limit` bytes: the cut
// comes after escaping, never inside an escape, and on a UTF-8 character
// boundary as Utf8CutLength places it.
std::string EscapeWithin(std::string_view text, std::size_t limit);
// Escapes the text from `from` on where it stands, as AppendEscaped would
// write it; a text with nothing to escape (nearly every logged line) is only
// read. `scratch` keeps a copy of what follows the first byte to escape while
// the text is rewritten.
void EscapeInPlace(std::string& text, std::size_t from, std::string& scratch);

// target = text. The per-message texts are copied this way: std::string's
// assign goes through its general replace, several times the work of a
// clear and an append for a text of a hundred bytes. The text may lie in
// the target.
inline void AssignText(std::string& target, std::string_view text) {
  const std::less<const char*> before;
  if (!before(text.data(), target.data()) && !before(target.data() + target.size(), text.data())) {
    target.assign(text);
    return;
  }
  target.clear();
  target.append(text.data(), text.size());
}

// The text without blanks and control bytes (every byte up to 32) at both ends.
// Inline: every logged line is trimmed.
inline std::string_view TrimControl(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

// ASCII letters compared without case; other bytes must be equal.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// The text with A-Z made a-z; other bytes kept.
std::string LowerAscii(std::string_view text);

// Splits a text at CR, LF or CR LF. A last line without an end still counts;
// a text that ends with a line end has no empty line after it.
std::vector<std::string> SplitLines(std::string_view text);

// "what: code (system text)", the form of every error the system reports.
std::string ErrorText(std::string_view what, long long code, std::string_view system_text);
std::string ErrorText(std::string_view what, const std::error_code& ec);

}  // namespace hv
