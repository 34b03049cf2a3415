// The server certificate's checks: the chain through CryptoAPI's chain
// engine with the CA file as the only trust, the host name by hand (the
// system's SSL policy would also trust the machine's root store, and its
// rules for IP addresses differ between versions), the fingerprint with
// CNG's SHA-256.
#include "platform/tls_peer_check_win32.h"

#include <bcrypt.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/win32_text.h"

namespace hv {

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// The subject alternative names, decoded; null when the certificate has none.
struct AltNames {
  explicit AltNames(const CERT_CONTEXT* cert) {
    const CERT_INFO* info = cert->pCertInfo;
    const CERT_EXTENSION* ext = ::CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
    if (ext == nullptr) return;
    DWORD size = 0;
    if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData, ext->Value.cbData,
                               CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size))
      names = nullptr;
  }
  ~AltNames() {
    if (names != nullptr) ::LocalFree(names);
  }
  AltNames(const AltNames&) = delete;
  AltNames& operator=(const AltNames&) = delete;

  CERT_ALT_NAME_INFO* names = nullptr;
};

std::vector<std::string> DnsNames(const AltNames& alt) {
  std::vector<std::string> names;
  if (alt.names == nullptr) return names;
  for (DWORD i = 0; i < alt.names->cAltEntry; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = alt.names->rgAltEntry[i];
    if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME && entry.pwszDNSName != nullptr)
      names.push_back(WideToUtf8(entry.pwszDNSName));
  }
  return names;
}

std::string CommonName(const CERT_CONTEXT* cert) {
  std::array<wchar_t, 256> cn{};
  const DWORD n = ::CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), cn.data(),
                                       static_cast<DWORD>(cn.size()));
  return n > 1 ? WideToUtf8(std::wstring_view(cn.data(), n - 1)) : std::string();
}

// RFC 6125 6.4.3 with the wildcard as the whole left-most label only, and
// never matching a public suffix of one label ("*.net").
bool DnsNameMatches(const std::string& pattern_text, const std::string& host_text) {
  const std::string pattern = Lower(pattern_text), host = Lower(host_text);
  if (pattern.rfind("*.", 0) != 0) return pattern == host;
  const std::string rest = pattern.substr(1);  // ".example.net"
  if (rest.find('.', 1) == std::string::npos) return false;
  const std::size_t dot = host.find('.');
  return dot != std::string::npos && dot > 0 && host.substr(dot) == rest;
}

// The address's bytes, in network order (4 or 16), or empty for a name.
std::string AddressBytes(const std::string& host) {
  std::array<unsigned char, 16> bytes{};
  if (::inet_pton(AF_INET, host.c_str(), bytes.data()) == 1) return std::string(bytes.begin(), bytes.begin() + 4);
  if (::inet_pton(AF_INET6, host.c_str(), bytes.data()) == 1) return std::string(bytes.begin(), bytes.end());
  return {};
}

const char* ChainStatusText(DWORD status) {
  if ((status & CERT_TRUST_IS_NOT_TIME_VALID) != 0) return "certificate has expired or is not yet valid";
  if ((status & CERT_TRUST_IS_NOT_SIGNATURE_VALID) != 0) return "certificate signature failure";
  if ((status & CERT_TRUST_IS_REVOKED) != 0) return "certificate revoked";
  if ((status & CERT_TRUST_IS_PARTIAL_CHAIN) != 0) return "unable to get local issuer certificate";
  if ((status & CERT_TRUST_IS_CYCLIC) != 0) return "certificate chain is cyclic";
  return nullptr;
}

}  // namespace

bool IsAddress(const std::string& host) { return !AddressBytes(host).empty(); }

std::string CertificateFingerprint(const CERT_CONTEXT* cert) {
  std::array<unsigned char, 32> digest{};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return {};
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  ok = ok && BCRYPT_SUCCESS(::BCryptHashData(hash, cert->pbCertEncoded, cert->cbCertEncoded, 0));
  ok = ok && BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
  if (hash != nullptr) ::BCryptDestroyHash(hash);
  ::BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!ok) return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

std::vector<std::string> CertificateNames(const CERT_CONTEXT* cert) {
  const AltNames alt(cert);
  std::vector<std::string> names = DnsNames(alt);
  if (names.empty()) {
    std::string cn = CommonName(cert);
    if (!cn.empty()) names.push_back(std::move(cn));
  }
  return names;
}

std::string ChainFault(const CERT_CONTEXT* cert, HCERTSTORE ca) {
  // The chain may run through the certificates the server sent and those
  // of the CA file; it must end in one of the CA file's.
  const CertStore both(::CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  if (!both) return "cannot make a certificate store";
  ::CertAddStoreToCollection(both.get(), ca, 0, 0);
  if (cert->hCertStore != nullptr) ::CertAddStoreToCollection(both.get(), cert->hCertStore, 0, 0);
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  const CERT_CHAIN_CONTEXT* chain = nullptr;
  if (!::CertGetCertificateChain(nullptr, cert, nullptr, both.get(), &para, 0, nullptr, &chain))
    return "the certificate chain cannot be built (error " + std::to_string(::GetLastError()) + ")";
  std::string fault;
  // The root the engine found is untrusted to the system unless it is in
  // the machine's store; ours is the CA file.
  const DWORD status = chain->TrustStatus.dwErrorStatus & ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT);
  if (status != 0) {
    const char* text = ChainStatusText(status);
    fault = text != nullptr ? text : "certificate chain is not valid (status " + std::to_string(status) + ")";
  } else {
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    const CERT_CONTEXT* found =
        ::CertFindCertificateInStore(ca, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr);
    if (found == nullptr) fault = "certificate does not chain to the CA file";
    else ::CertFreeCertificateContext(found);
  }
  ::CertFreeCertificateChain(chain);
  return fault;
}

bool CertificateNamesHost(const CERT_CONTEXT* cert, const std::string& host) {
  const AltNames alt(cert);
  const std::string address = AddressBytes(host);
  if (!address.empty()) {
    if (alt.names == nullptr) return false;
    for (DWORD i = 0; i < alt.names->cAltEntry; ++i) {
      const CERT_ALT_NAME_ENTRY& entry = alt.names->rgAltEntry[i];
      if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == address.size() &&
          std::memcmp(entry.IPAddress.pbData, address.data(), address.size()) == 0)
        return true;
    }
    return false;
  }
  std::vector<std::string> names = DnsNames(alt);
  if (names.empty()) names.push_back(CommonName(cert));
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& name) { return !name.empty() && DnsNameMatches(name, host); });
}

}  // namespace hv
