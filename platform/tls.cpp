// The part of TLS that every platform shares: the --tls-peers rule, its
// syntax and its test of a client certificate's names and fingerprint.
#include "platform/tls.h"

#include <algorithm>

#include "platform/errors.h"

namespace hv {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The items of a comma-separated list; an empty item is an error.
std::vector<std::string> Items(std::string_view list, const std::string& quoted) {
  std::vector<std::string> items;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = list.find(',', begin);
    const std::string_view item = list.substr(begin, comma == std::string_view::npos ? comma : comma - begin);
    if (item.empty()) throw Exception("Invalid --tls-peers " + quoted + ": an empty item in the list");
    items.emplace_back(item);
    if (comma == std::string_view::npos) return items;
    begin = comma + 1;
  }
}

// A SHA-256 fingerprint as 64 lower-case hex digits; colons between the
// pairs (as `openssl x509 -fingerprint` prints them) are dropped.
std::string Fingerprint(std::string_view text, const std::string& quoted) {
  std::string hex;
  for (char c : text) {
    if (c == ':') continue;
    c = Lower(c);
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      throw Exception("Invalid --tls-peers " + quoted + ": \"" + std::string(text) + "\" is not a hex fingerprint");
    hex += c;
  }
  if (hex.size() != 64)
    throw Exception("Invalid --tls-peers " + quoted + ": \"" + std::string(text) +
                    "\" is not a SHA-256 fingerprint (64 hex digits)");
  return hex;
}

}  // namespace

bool TlsNameMatches(std::string_view pattern, std::string_view name) {
  // Backtracking over the last "*" only: enough for the patterns of a
  // certificate name, linear in practice.
  std::size_t p = 0, n = 0, star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && Lower(pattern[p]) == Lower(name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos && name[star_n] != '.') {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool TlsPeerRule::Accepts(const std::vector<std::string>& names, const std::string& fingerprint) const {
  switch (mode) {
    case Mode::kAnyone:
    case Mode::kCa:
      return true;
    case Mode::kNames:
      return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& name) { return TlsNameMatches(pattern, name); });
      });
    case Mode::kFingerprints:
      return std::find(patterns.begin(), patterns.end(), fingerprint) != patterns.end();
  }
  return false;
}

TlsPeerRule TlsPeerRule::Parse(std::string_view text) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  TlsPeerRule rule;
  if (text == "anon") return rule;
  if (text == "ca") {
    rule.mode = Mode::kCa;
    return rule;
  }
  if (text.rfind("name:", 0) == 0) {
    rule.mode = Mode::kNames;
    rule.patterns = Items(text.substr(5), quoted);
    return rule;
  }
  if (text.rfind("sha256:", 0) == 0) {
    rule.mode = Mode::kFingerprints;
    for (const std::string& item : Items(text.substr(7), quoted)) rule.patterns.push_back(Fingerprint(item, quoted));
    return rule;
  }
  throw Exception("Invalid --tls-peers " + quoted +
                  ": expected anon, ca, name:PATTERN[,PATTERN...] or sha256:HEX[,HEX...]");
}

}  // namespace hv
