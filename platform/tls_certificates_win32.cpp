// PEM certificates and RSA keys into CryptoAPI: the certificates into
// memory stores, the key into an ephemeral provider (CRYPT_VERIFYCONTEXT)
// whose handle the certificate holds, so that nothing is written to the
// user's key containers and the key ends with the process.
#include "platform/tls_certificates_win32.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/read_file.h"
#include "platform/secret_file.h"

namespace hv {

namespace {

using Bytes = std::vector<BYTE>;

struct PemBlock {
  std::string label;  // "CERTIFICATE", "PRIVATE KEY", ...
  Bytes der;
};

// Base64 (RFC 4648) with the line breaks and blanks of PEM ignored; false
// for any other character.
bool DecodeBase64(std::string_view text, Bytes& out) {
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    else if (c == '=' || c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    else return false;
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<BYTE>((bits >> count) & 0xFF));
    }
  }
  return true;
}

// The blocks of a PEM file, in order (RFC 7468); text outside them is
// ignored as OpenSSL ignores it. Raises Exception naming the file.
std::vector<PemBlock> ReadPem(const std::string& path, const std::string& what) {
  std::string text;
  if (!ReadWholeFile(path, text)) throw Exception(what + " \"" + path + "\" cannot be read");
  std::vector<PemBlock> blocks;
  static constexpr std::string_view kBegin = "-----BEGIN ";
  std::size_t at = 0;
  while ((at = text.find(kBegin, at)) != std::string::npos) {
    const std::size_t label_start = at + kBegin.size();
    const std::size_t label_end = text.find("-----", label_start);
    if (label_end == std::string::npos) break;
    PemBlock block;
    block.label = text.substr(label_start, label_end - label_start);
    const std::string end_line = "-----END " + block.label + "-----";
    const std::size_t body = label_end + 5;
    const std::size_t end = text.find(end_line, body);
    if (end == std::string::npos || !DecodeBase64(std::string_view(text).substr(body, end - body), block.der))
      throw Exception(what + " \"" + path + "\" is not valid PEM (the " + block.label + " block)");
    blocks.push_back(std::move(block));
    at = end + end_line.size();
  }
  return blocks;
}

// The DER element at `at`: its tag, and its contents as [start, start+size).
// False when it runs past the end (definite lengths only, as DER has).
bool ReadDer(const Bytes& der, std::size_t& at, BYTE& tag, std::size_t& start, std::size_t& size) {
  if (at + 2 > der.size()) return false;
  tag = der[at];
  std::size_t length = der[at + 1];
  std::size_t pos = at + 2;
  if ((length & 0x80) != 0) {
    const std::size_t octets = length & 0x7F;
    if (octets == 0 || octets > 4 || pos + octets > der.size()) return false;
    length = 0;
    for (std::size_t i = 0; i < octets; ++i) length = (length << 8) | der[pos + i];
    pos += octets;
  }
  if (length > der.size() - pos) return false;
  start = pos;
  size = length;
  at = pos + length;
  return true;
}

// The PKCS#1 RSAPrivateKey inside a PKCS#8 PrivateKeyInfo (RFC 5208 5):
// SEQUENCE { INTEGER version, SEQUENCE { OID, params }, OCTET STRING key }.
// Empty when the structure is not that; `algorithm_is_rsa` says whether the
// key's algorithm is rsaEncryption.
Bytes RsaKeyOfPkcs8(const Bytes& der, bool& algorithm_is_rsa) {
  static const BYTE kRsaOid[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
  algorithm_is_rsa = false;
  std::size_t at = 0, start = 0, size = 0;
  BYTE tag = 0;
  if (!ReadDer(der, at, tag, start, size) || tag != 0x30) return {};
  at = start;
  if (!ReadDer(der, at, tag, start, size) || tag != 0x02) return {};  // version
  std::size_t algorithm_at = at;
  if (!ReadDer(der, at, tag, start, size) || tag != 0x30) return {};
  algorithm_at = start;
  algorithm_is_rsa = size >= sizeof kRsaOid && std::memcmp(&der[algorithm_at], kRsaOid, sizeof kRsaOid) == 0;
  if (!ReadDer(der, at, tag, start, size) || tag != 0x04) return {};
  return Bytes(der.begin() + static_cast<std::ptrdiff_t>(start), der.begin() + static_cast<std::ptrdiff_t>(start + size));
}

// The PKCS#1 key of the key file, from a "PRIVATE KEY" (PKCS#8) or an "RSA
// PRIVATE KEY" block. Raises Exception naming the file.
Bytes ReadRsaKey(const std::string& key_file) {
  const std::string key = "TLS key \"" + key_file + "\"";
  for (const PemBlock& block : ReadPem(key_file, "TLS key")) {
    if (block.label == "RSA PRIVATE KEY") return block.der;
    if (block.label == "PRIVATE KEY") {
      bool is_rsa = false;
      Bytes pkcs1 = RsaKeyOfPkcs8(block.der, is_rsa);
      if (!is_rsa) throw Exception(key + " is not an RSA key: the Windows build takes RSA keys only");
      if (pkcs1.empty()) throw Exception(key + " is not a valid PKCS#8 key");
      return pkcs1;
    }
    if (block.label == "ENCRYPTED PRIVATE KEY")
      throw Exception(key + " is encrypted: the key file must hold the key without a pass phrase");
    if (block.label == "EC PRIVATE KEY")
      throw Exception(key + " is not an RSA key: the Windows build takes RSA keys only");
  }
  throw Exception(key + " holds no private key (PEM \"PRIVATE KEY\" or \"RSA PRIVATE KEY\")");
}

std::string LastErrorText() { return "error " + std::to_string(::GetLastError()); }

// Adds every certificate block of the file to `store`; the first one added
// when `first` is given.
std::size_t AddCertificates(const std::string& path, const std::string& what, HCERTSTORE store,
                            Certificate* first = nullptr) {
  std::size_t added = 0;
  for (const PemBlock& block : ReadPem(path, what)) {
    if (block.label != "CERTIFICATE" && block.label != "X509 CERTIFICATE") continue;
    const CERT_CONTEXT* cert = nullptr;
    if (!::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, block.der.data(),
                                            static_cast<DWORD>(block.der.size()), CERT_STORE_ADD_USE_EXISTING,
                                            &cert))
      throw Exception(what + " \"" + path + "\" holds a certificate that cannot be read (" + LastErrorText() + ")");
    if (first != nullptr && added == 0) first->reset(cert);
    else ::CertFreeCertificateContext(cert);
    ++added;
  }
  if (added == 0) throw Exception(what + " \"" + path + "\" holds no PEM certificate");
  return added;
}

CertStore NewMemoryStore() {
  CertStore store(::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!store) throw Exception("TLS: cannot make a certificate store (" + LastErrorText() + ")");
  return store;
}

struct ProviderRelease {
  HCRYPTPROV provider = 0;
  ~ProviderRelease() {
    if (provider != 0) ::CryptReleaseContext(provider, 0);
  }
};

}  // namespace

CertStore LoadCertificateStore(const std::string& path, const char* what) {
  CertStore store = NewMemoryStore();
  AddCertificates(path, what, store.get());
  return store;
}

Certificate LoadCertificateWithKey(const std::string& cert_file, const std::string& key_file) {
  const std::string key = "TLS key \"" + key_file + "\"";
  const std::string cert_name = "the certificate \"" + cert_file + "\"";
  if (OthersMayAccess(key_file))
    throw Exception(key + " may be read by other users: make it readable by the daemon's user only");
  // The store lives as long as a certificate of it does.
  const CertStore store = NewMemoryStore();
  Certificate cert;
  AddCertificates(cert_file, "TLS certificate", store.get(), &cert);

  const Bytes pkcs1 = ReadRsaKey(key_file);
  BYTE* blob = nullptr;
  DWORD blob_size = 0;
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, PKCS_RSA_PRIVATE_KEY, pkcs1.data(),
                             static_cast<DWORD>(pkcs1.size()), CRYPT_DECODE_ALLOC_FLAG, nullptr, &blob, &blob_size))
    throw Exception(key + " is not a valid RSA key (" + LastErrorText() + ")");
  const std::unique_ptr<BYTE, decltype(&::LocalFree)> blob_owner(blob, &::LocalFree);
  // The key serves the key exchange and signatures alike.
  reinterpret_cast<BLOBHEADER*>(blob)->aiKeyAlg = CALG_RSA_KEYX;

  ProviderRelease provider;
  if (!::CryptAcquireContextW(&provider.provider, nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                              CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
    throw Exception("TLS: cannot open the RSA provider (" + LastErrorText() + ")");
  HCRYPTKEY imported = 0;
  if (!::CryptImportKey(provider.provider, blob, blob_size, 0, 0, &imported))
    throw Exception(key + " cannot be used (" + LastErrorText() + ")");
  ::CryptDestroyKey(imported);  // the provider keeps the key

  // The key matches when its public half is the certificate's.
  DWORD info_size = 0;
  ::CryptExportPublicKeyInfo(provider.provider, AT_KEYEXCHANGE, X509_ASN_ENCODING, nullptr, &info_size);
  std::vector<BYTE> info(info_size);
  auto* public_key = reinterpret_cast<CERT_PUBLIC_KEY_INFO*>(info.data());
  if (info_size == 0 ||
      !::CryptExportPublicKeyInfo(provider.provider, AT_KEYEXCHANGE, X509_ASN_ENCODING, public_key, &info_size) ||
      !::CertComparePublicKeyInfo(X509_ASN_ENCODING, &cert->pCertInfo->SubjectPublicKeyInfo, public_key))
    throw Exception(key + " does not match " + cert_name);

  // The certificate owns the provider from here and releases it when freed.
  CERT_KEY_CONTEXT key_context{};
  key_context.cbSize = sizeof key_context;
  key_context.hCryptProv = provider.provider;
  key_context.dwKeySpec = AT_KEYEXCHANGE;
  if (!::CertSetCertificateContextProperty(cert.get(), CERT_KEY_CONTEXT_PROP_ID, 0, &key_context))
    throw Exception(key + " cannot be bound to " + cert_name + " (" + LastErrorText() + ")");
  provider.provider = 0;
  return cert;
}

}  // namespace hv
