// --tls-server-fingerprint: servers of "@@tls://" rules known by the SHA-256
// fingerprint of their certificate instead of a CA and a name, for servers
// with a self-signed certificate or none that names them.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// Fingerprints (64 lower-case hex digits) by host, the host as a rule names
// it after "@@tls://", lower-case, without the brackets of an IPv6 address.
using TlsServerPins = std::map<std::string, std::vector<std::string>, std::less<>>;

// The key of `host` (a rule's host) in TlsServerPins.
std::string TlsPinKey(std::string_view host);

// Adds "HOST=HEX[,HEX...]" to `pins` (repeatable: the lists add up). HEX may
// carry "sha256:" in front and colons between pairs, as `openssl x509
// -fingerprint -sha256` prints it. Raises Exception naming the value.
void AddTlsServerPin(std::string_view value, TlsServerPins& pins);

}  // namespace hv
