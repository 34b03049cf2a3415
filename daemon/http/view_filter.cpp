// Reading and matching the HTTP view's filters.
#include "daemon/http/view_filter.h"

#include <charconv>
#include <optional>

namespace hv {

namespace {

// The byte of the two hexadecimal digits at `at`, if they are two.
std::optional<char> EscapedByte(std::string_view text, std::size_t at) {
  if (at + 2 > text.size()) return std::nullopt;
  unsigned byte = 0;
  const char* end = text.data() + at + 2;
  const auto [stop, ec] = std::from_chars(text.data() + at, end, byte, 16);
  // from_chars stops at the first character that is no digit: "4g" would pass as 4 without the
  // check of where it stopped.
  if (ec != std::errc() || stop != end) return std::nullopt;
  return static_cast<char>(byte);
}

// The whole text must be one number: "7x", an empty text and an overflow all fail. `value` is
// written only on success, so a failed read leaves the caller's default.
bool ReadNumber(const std::string& text, int low, int high, int& value) {
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < low || n > high) return false;
  value = n;
  return true;
}

// Calls each(name, value) for every "name=value" of a query.
template <class Each>
void ForEachPair(std::string_view query, Each each) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    // A name without "=" is skipped, as are the empty pairs of "a=1&&b=2".
    if (eq == std::string_view::npos) continue;
    // Decoding comes after the split, so a "%26" in a value becomes "&" without ending the pair.
    // Names are passed on undecoded.
    each(pair.substr(0, eq), DecodeQueryValue(pair.substr(eq + 1)));
  }
}

}  // namespace

// A "%" without two hexadecimal digits after it stays as it is: "100%" comes out unchanged.
std::string DecodeQueryValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '+') {
      out += ' ';
    } else if (const std::optional<char> byte = value[i] == '%' ? EscapedByte(value, i + 1) : std::nullopt) {
      out += *byte;
      // Skips the two digits; the loop's own step passes the "%".
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

// When a name is repeated, the last value wins.
std::string QueryValue(std::string_view query, std::string_view name) {
  std::string found;
  ForEachPair(query, [&](std::string_view key, std::string value) {
    if (key == name) found = std::move(value);
  });
  return found;
}

// Reading goes on after a bad number, so on false the filter may be partly filled and callers drop
// it.
bool ParseViewFilter(std::string_view query, ViewFilter& filter) {
  bool ok = true;
  ForEachPair(query, [&](std::string_view key, std::string value) {
    if (key == "host") {
      filter.host = std::move(value);
    } else if (key == "program") {
      filter.program = std::move(value);
    } else if (key == "text") {
      // An empty number, as in "facility=", counts as not given and keeps the default.
      filter.text = std::move(value);
    } else if (key == "facility" && !value.empty()) {
      // ReadNumber stands before `&& ok` so that it runs even after an earlier failure, while that
      // failure still holds.
      ok = ReadNumber(value, 0, 23, filter.facility) && ok;
    } else if (key == "severity" && !value.empty()) {
      ok = ReadNumber(value, 0, 7, filter.severity) && ok;
    } else if (key == "limit" && !value.empty()) {
      int limit = 0;
      ok = ReadNumber(value, 1, 1000000000, limit) && ok;
      filter.limit = static_cast<std::size_t>(limit);
    }
  });
  return ok;
}

bool ViewFilter::Matches(const ViewMessage& message) const {
  if (!host.empty() && message.host != host) return false;
  if (!program.empty() && message.program != program) return false;
  if (facility >= 0 && message.facility != facility) return false;
  // Lower is more urgent: a filter of 3 lets 0 to 3 pass and turns 4 away.
  if (severity >= 0 && message.severity > severity) return false;
  // The search compares bytes, so upper and lower case differ.
  return text.empty() || message.text.find(text) != std::string::npos;
}

}  // namespace hv
