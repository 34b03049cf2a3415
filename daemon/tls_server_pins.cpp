// The syntax of --tls-server-fingerprint.
#include "daemon/tls_server_pins.h"

#include <algorithm>

#include "platform/errors.h"

namespace hv {

namespace {

// Changes only ASCII letters, whatever the locale; other bytes pass through as they are.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Empty when `text` is not a SHA-256 fingerprint.
std::string Fingerprint(std::string_view text) {
  if (text.substr(0, 7) == "sha256:" || text.substr(0, 7) == "SHA256:") text.remove_prefix(7);
  std::string hex;
  for (char c : text) {
    // Colons are dropped wherever they stand, so "AB:CD" and "abcd" both give "abcd".
    if (c == ':') continue;
    c = Lower(c);
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
    hex += c;
  }
  // SHA-256 has 32 bytes, two digits each; a shorter or longer text counts as no fingerprint.
  return hex.size() == 64 ? hex : std::string();
}

}  // namespace

std::string TlsPinKey(std::string_view host) {
  // "[::1]" and "::1" give the same key; the size test also keeps front() and back() off an empty
  // host.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::string key;
  for (char c : host) key += Lower(c);
  return key;
}

void AddTlsServerPin(std::string_view value, TlsServerPins& pins) {
  const std::string quoted = "--tls-server-fingerprint \"" + std::string(value) + "\"";
  const std::size_t equals = value.find('=');
  if (equals == std::string_view::npos || equals == 0)
    throw Exception("Invalid " + quoted + ": expected HOST=SHA256HEX[,SHA256HEX...]");
  std::vector<std::string>& list = pins[TlsPinKey(value.substr(0, equals))];
  std::string_view rest = value.substr(equals + 1);
  while (true) {
    const std::size_t comma = rest.find(',');
    // Without a comma, npos takes all that is left. A trailing comma leaves an empty last item,
    // which is refused below.
    const std::string_view item = rest.substr(0, comma);
    const std::string hex = Fingerprint(item);
    if (hex.empty())
      throw Exception("Invalid " + quoted + ": \"" + std::string(item) +
                      "\" is not a SHA-256 fingerprint (64 hex digits, colons allowed)");
    // Both sides are already normalized, so a repeat in other case or with colons is not added
    // twice.
    if (std::find(list.begin(), list.end(), hex) == list.end()) list.push_back(hex);
    if (comma == std::string_view::npos) return;
    rest.remove_prefix(comma + 1);
  }
}

}  // namespace hv
