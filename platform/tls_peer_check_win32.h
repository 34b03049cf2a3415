// Internal to the Windows TLS: what the client checks of a server's
// certificate once Schannel has ended the handshake (the validation is
// ours, not the system's, so that only the CA file is trusted).
#pragma once

#include <string>
#include <vector>

#include "platform/tls_certificates_win32.h"

namespace hv {

// Whether `host` is IPv4 or IPv6 text rather than a name.
bool IsAddress(const std::string& host);

// SHA-256 of the certificate's DER bytes, 64 lower-case hex digits.
std::string CertificateFingerprint(const CERT_CONTEXT* cert);

// Its subject alternative DNS names, or its common name when it has none.
std::vector<std::string> CertificateNames(const CERT_CONTEXT* cert);

// Why the certificate (with the chain the peer sent, in its store) does not
// chain to a certificate of `ca` that ends the chain, or is outside its
// dates, or has a bad signature; empty when it chains.
std::string ChainFault(const CERT_CONTEXT* cert, HCERTSTORE ca);

// Whether the certificate names `host` (RFC 6125): an IPv4/IPv6 text
// against its IP address names; a DNS name against its DNS names, "*" only
// as the whole first label ("*.example.net"), or against its common name
// when it has no DNS names.
bool CertificateNamesHost(const CERT_CONTEXT* cert, const std::string& host);

}  // namespace hv
