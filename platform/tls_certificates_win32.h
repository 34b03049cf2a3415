// Internal to the Windows TLS: the PEM files of --tls-cert, --tls-key and
// --tls-ca made into CryptoAPI objects that Schannel and the chain engine
// take, in memory only (the key never goes to the user's key store).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <wincrypt.h>

#include <memory>
#include <string>

namespace hv {

struct StoreClose {
  void operator()(void* store) const { ::CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
struct CertFree {
  void operator()(const CERT_CONTEXT* cert) const { ::CertFreeCertificateContext(cert); }
};
using CertStore = std::unique_ptr<void, StoreClose>;
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertFree>;

// Every certificate of a PEM file in a store of its own. Raises Exception
// naming the file (`what` says which: "TLS CA file") when it cannot be read
// or holds no certificate.
CertStore LoadCertificateStore(const std::string& path, const char* what);

// The first certificate of `cert_file` (the chain after it goes into the
// same store, for Schannel to send) with the RSA private key of `key_file`
// bound to it. Raises Exception naming the file at fault: unreadable, a key
// others may read, not a PEM RSA key (PKCS#8 or PKCS#1), a key that does
// not match the certificate.
Certificate LoadCertificateWithKey(const std::string& cert_file, const std::string& key_file);

}  // namespace hv
