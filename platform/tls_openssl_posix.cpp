// TLS over OpenSSL 3: the session reads from and writes to two memory BIOs,
// which the connection fills with the socket's bytes and empties into it.
// Server and client share the protocol settings: TLS 1.2 at least, no compression, no renegotiation, OpenSSL's default
// security level (2) or the system's stricter one, the server's cipher order.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>

#include "platform/errors.h"
#include "platform/tls.h"

namespace hv {

namespace {

// The reason of the library's oldest queued error (the first cause), the
// queue emptied; `fallback` when there is none.
std::string TakeErrors(const std::string& fallback) {
  std::string reason;
  unsigned long code;
  while ((code = ERR_get_error()) != 0) {
    if (!reason.empty()) continue;
    const char* text = ERR_reason_error_string(code);
    reason = text != nullptr ? text : "error " + std::to_string(code);
  }
  return reason.empty() ? fallback : reason;
}

struct CtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

std::string HexOf(const unsigned char* bytes, unsigned size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

// The certificate's DNS names, or its common name when it has none.
std::vector<std::string> NamesOf(X509* cert) {
  std::vector<std::string> names;
  auto* alt = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  if (alt != nullptr) {
    for (int i = 0; i < sk_GENERAL_NAME_num(alt); ++i) {
      const GENERAL_NAME* name = sk_GENERAL_NAME_value(alt, i);
      if (name->type != GEN_DNS) continue;
      const ASN1_STRING* text = name->d.dNSName;
      names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                         static_cast<std::size_t>(ASN1_STRING_length(text)));
    }
    GENERAL_NAMES_free(alt);
  }
  if (names.empty()) {
    std::array<char, 256> cn{};
    const int n = X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn.data(), cn.size());
    if (n > 0) names.emplace_back(cn.data(), static_cast<std::size_t>(n));
  }
  return names;
}

// The certificate's SHA-256 fingerprint in lower-case hex.
std::string FingerprintOf(X509* cert) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned size = 0;
  return X509_digest(cert, EVP_sha256(), digest.data(), &size) == 1 ? HexOf(digest.data(), size) : std::string();
}

// Whether `host` is IPv4 or IPv6 text rather than a name (no SNI for it).
bool IsAddressText(const std::string& host) {
  ASN1_OCTET_STRING* octets = a2i_IPADDRESS(host.c_str());
  if (octets == nullptr) {
    ERR_clear_error();
    return false;
  }
  ASN1_OCTET_STRING_free(octets);
  return true;
}

class OpenSslSession : public TlsSession {
 public:
  // A server's session when `server_host` is null; else a client's, that
  // verifies the server by that name or address.
  OpenSslSession(SSL_CTX* ctx, std::shared_ptr<const TlsPeerRule> peers, const std::string* server_host = nullptr)
      : ssl_(SSL_new(ctx)), peers_(std::move(peers)) {
    if (!ssl_) throw Exception("TLS: " + TakeErrors("cannot make a session"));
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl_.get(), in_, out_);  // the session owns both from here
    if (server_host == nullptr) {
      SSL_set_accept_state(ssl_.get());
      return;
    }
    client_ = true;
    SSL_set_connect_state(ssl_.get());
    // An address is checked against the certificate's IP names; a name
    // against its DNS names (RFC 6125), and sent as SNI. A pinned server is
    // known by its fingerprint alone: its names are not checked.
    const bool pinned = peers_->mode == TlsPeerRule::Mode::kFingerprints;
    if (pinned) SSL_set_app_data(ssl_.get(), this);  // for VerifyPinned
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_.get());
    const bool address =
        pinned ? IsAddressText(*server_host) : X509_VERIFY_PARAM_set1_ip_asc(param, server_host->c_str()) == 1;
    if (!address) {
      ERR_clear_error();
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      if ((!pinned && X509_VERIFY_PARAM_set1_host(param, server_host->c_str(), server_host->size()) != 1) ||
          SSL_set_tlsext_host_name(ssl_.get(), server_host->c_str()) != 1)
        throw Exception("TLS: \"" + *server_host + "\" cannot be a server name: " + TakeErrors("refused"));
    }
  }

  bool Receive(std::string_view ciphertext, std::string& plain, std::string& to_send) override {
    if (!failure_.empty()) return false;
    if (!ciphertext.empty()) BIO_write(in_, ciphertext.data(), static_cast<int>(ciphertext.size()));
    if (!done_) Handshake();
    // The peer's certificate is judged before any of its data is read.
    if (done_ && failure_.empty()) Read(plain);
    Drain(to_send);
    return failure_.empty();
  }
  bool Send(std::string_view plain, std::string& to_send) override {
    if (!failure_.empty() || !done_) return false;
    ERR_clear_error();
    // Without partial writes, SSL_write takes the whole text into records.
    if (!plain.empty() && SSL_write(ssl_.get(), plain.data(), static_cast<int>(plain.size())) <= 0)
      Fail(TakeErrors("write failed"));
    Drain(to_send);
    return failure_.empty();
  }
  // A pinned client's test of the server's certificate, made during the
  // handshake so that a refusal is an alert to the server, not a close after
  // a finished handshake.
  bool PinAccepts(X509* cert) {
    fingerprint_ = FingerprintOf(cert);
    if (peers_->Accepts({}, fingerprint_)) return true;
    pin_failure_ = "server certificate fingerprint sha256:" + fingerprint_ + " is not pinned";
    return false;
  }

  bool HandshakeDone() const override { return done_; }
  const std::string& Failure() const override { return failure_; }
  const std::vector<std::string>& PeerNames() const override { return names_; }
  const std::string& PeerFingerprint() const override { return fingerprint_; }

 private:
  void Handshake() {
    ERR_clear_error();
    const int rc = SSL_do_handshake(ssl_.get());
    if (rc == 1) {
      // A peer the rule refuses has failed the handshake, not the session after it.
      JudgePeer();
      done_ = failure_.empty();
      return;
    }
    const int error = SSL_get_error(ssl_.get(), rc);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return;
    std::string reason = TakeErrors("handshake failed");
    if (!pin_failure_.empty()) return Fail(pin_failure_);
    // "certificate verify failed" alone does not say what was wrong.
    const long verified = SSL_get_verify_result(ssl_.get());
    if (client_ && verified != X509_V_OK) reason += " (" + std::string(X509_verify_cert_error_string(verified)) + ")";
    Fail(reason);
  }

  void JudgePeer() {
    X509* cert = SSL_get0_peer_certificate(ssl_.get());
    if (cert != nullptr) {
      names_ = NamesOf(cert);
      fingerprint_ = FingerprintOf(cert);
    }
    if (peers_->mode == TlsPeerRule::Mode::kAnyone) return;
    if (cert == nullptr) return Fail("peer did not return a certificate");
    if (peers_->Accepts(names_, fingerprint_)) return;
    if (client_) {
      Fail("server certificate fingerprint sha256:" + fingerprint_ + " is not pinned");
    } else if (peers_->mode == TlsPeerRule::Mode::kNames) {
      std::string list;
      for (const std::string& name : names_) list += (list.empty() ? "" : ",") + name;
      Fail("certificate name \"" + list + "\" is not permitted");
    } else {
      Fail("certificate fingerprint sha256:" + fingerprint_ + " is not permitted");
    }
  }

  void Read(std::string& plain) {
    std::array<char, 16384> buffer{};
    while (true) {
      ERR_clear_error();
      const int n = SSL_read(ssl_.get(), buffer.data(), static_cast<int>(buffer.size()));
      if (n > 0) {
        plain.append(buffer.data(), static_cast<std::size_t>(n));
        continue;
      }
      const int error = SSL_get_error(ssl_.get(), n);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return;
      // A close_notify ends the stream as the peer's FIN does: nothing to report.
      if (error == SSL_ERROR_ZERO_RETURN) return;
      return Fail(TakeErrors("read failed"));
    }
  }

  void Drain(std::string& to_send) {
    std::array<char, 4096> buffer{};
    int n;
    while ((n = BIO_read(out_, buffer.data(), static_cast<int>(buffer.size()))) > 0)
      to_send.append(buffer.data(), static_cast<std::size_t>(n));
  }

  void Fail(std::string reason) { failure_ = std::move(reason); }

  std::unique_ptr<SSL, SslFree> ssl_;
  std::shared_ptr<const TlsPeerRule> peers_;  // shared with the context
  BIO* in_ = nullptr;
  BIO* out_ = nullptr;
  bool client_ = false;
  bool done_ = false;
  std::string failure_;
  std::string pin_failure_;  // why VerifyPinned refused the server
  std::vector<std::string> names_;
  std::string fingerprint_;
};

// A private key that the group or others may read is no longer private.
void CheckKeyMode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw Exception("TLS key \"" + path + "\" cannot be read");
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    throw Exception("TLS key \"" + path + "\" may be read by other users (mode " + mode +
                    "): make it readable by the daemon's user only (chmod 600)");
  }
}

// A context with the protocol settings both directions share.
std::unique_ptr<SSL_CTX, CtxFree> NewContext(const SSL_METHOD* method) {
  ERR_clear_error();
  std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(method));
  if (!ctx) throw Exception("TLS: " + TakeErrors("cannot make a context"));
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_options(ctx.get(), SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  if (SSL_CTX_get_security_level(ctx.get()) < 2) SSL_CTX_set_security_level(ctx.get(), 2);
  // An idle connection gives its record buffers back.
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_RELEASE_BUFFERS);
  return ctx;
}

// The certificate (chain after it) and its key, checked against each other.
void UseCertificate(SSL_CTX* ctx, const std::string& cert_file, const std::string& key_file) {
  const std::string cert = "\"" + cert_file + "\"";
  const std::string key = "\"" + key_file + "\"";
  CheckKeyMode(key_file);
  if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1)
    throw Exception("TLS certificate " + cert + " cannot be used: " + TakeErrors("unreadable"));
  if (SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1)
    throw Exception("TLS key " + key + " cannot be used with the certificate " + cert + ": " +
                    TakeErrors("unreadable"));
  if (SSL_CTX_check_private_key(ctx) != 1)
    throw Exception("TLS key " + key + " does not match the certificate " + cert + ": " + TakeErrors("mismatch"));
}

void LoadCa(SSL_CTX* ctx, const std::string& ca_file) {
  if (SSL_CTX_load_verify_locations(ctx, ca_file.c_str(), nullptr) != 1)
    throw Exception("TLS CA file \"" + ca_file + "\" cannot be used: " + TakeErrors("unreadable"));
}

// Accepts every chain: in the fingerprint mode the listed fingerprint is the
// proof, whoever signed the certificate.
int AcceptAnyChain(int, X509_STORE_CTX*) { return 1; }

// A pinned client's verdict on the server's own certificate (depth 0): one
// of the pins, whoever signed it and whatever it names; the rest of the
// chain is not asked. A refusal ends the handshake with a bad_certificate
// alert.
int VerifyPinned(int, X509_STORE_CTX* store) {
  if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* session = ssl != nullptr ? static_cast<OpenSslSession*>(SSL_get_app_data(ssl)) : nullptr;
  X509* cert = X509_STORE_CTX_get_current_cert(store);
  if (session != nullptr && cert != nullptr && session->PinAccepts(cert)) return 1;
  X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
  return 0;
}

class OpenSslServerContext : public TlsServerContext {
 public:
  explicit OpenSslServerContext(const TlsServerSettings& settings)
      : peers_(std::make_shared<const TlsPeerRule>(settings.peers)) {
    if (settings.cert_file.empty() || settings.key_file.empty())
      throw Exception("TLS needs a certificate and its key (--tls-cert and --tls-key)");
    ctx_ = NewContext(TLS_server_method());
    SSL_CTX* ctx = ctx_.get();
    SSL_CTX_set_options(ctx, SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Clients of a log server do not resume sessions: no tickets to send.
    SSL_CTX_set_num_tickets(ctx, 0);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    UseCertificate(ctx, settings.cert_file, settings.key_file);
    if (!settings.ca_file.empty()) {
      LoadCa(ctx, settings.ca_file);
      if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(settings.ca_file.c_str())) SSL_CTX_set_client_CA_list(ctx, names);
    }
    const bool needs_ca = peers_->mode == TlsPeerRule::Mode::kCa || peers_->mode == TlsPeerRule::Mode::kNames;
    if (needs_ca && settings.ca_file.empty())
      throw Exception("--tls-peers ca and name: need the CA file that client certificates chain to (--tls-ca)");
    switch (peers_->mode) {
      case TlsPeerRule::Mode::kAnyone:
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
        break;
      case TlsPeerRule::Mode::kCa:
      case TlsPeerRule::Mode::kNames:
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        break;
      case TlsPeerRule::Mode::kFingerprints:
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, AcceptAnyChain);
        break;
    }
    ERR_clear_error();
  }

  std::unique_ptr<TlsSession> NewSession() override {
    return std::make_unique<OpenSslSession>(ctx_.get(), peers_);
  }

 private:
  std::shared_ptr<const TlsPeerRule> peers_;
  std::unique_ptr<SSL_CTX, CtxFree> ctx_;
};

// The rule a client holds its server to: with pinned fingerprints, one of
// them; otherwise the chain and the name, which the context checks.
std::shared_ptr<const TlsPeerRule> ServerRule(const TlsClientSettings& settings) {
  TlsPeerRule rule;
  if (!settings.fingerprints.empty()) {
    rule.mode = TlsPeerRule::Mode::kFingerprints;
    rule.patterns = settings.fingerprints;
  }
  return std::make_shared<const TlsPeerRule>(std::move(rule));
}

class OpenSslClientContext : public TlsClientContext {
 public:
  explicit OpenSslClientContext(const TlsClientSettings& settings)
      : peers_(ServerRule(settings)), ctx_(NewContext(TLS_client_method())) {
    SSL_CTX* ctx = ctx_.get();
    const bool pinned = !settings.fingerprints.empty();
    if (!pinned && settings.ca_file.empty())
      throw Exception("TLS forwarding needs the CA file that servers chain to (--tls-ca)");
    if (!pinned) LoadCa(ctx, settings.ca_file);
    // Offered only when a server asks for a client certificate.
    if (!settings.cert_file.empty() || !settings.key_file.empty()) {
      if (settings.cert_file.empty() || settings.key_file.empty())
        throw Exception("a TLS client certificate needs both --tls-cert and --tls-key");
      UseCertificate(ctx, settings.cert_file, settings.key_file);
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, pinned ? VerifyPinned : nullptr);
    ERR_clear_error();
  }

  std::unique_ptr<TlsSession> NewSession(const std::string& host) override {
    return std::make_unique<OpenSslSession>(ctx_.get(), peers_, &host);
  }

 private:
  std::shared_ptr<const TlsPeerRule> peers_;  // the pins, or anyone: the chain and the name are the test
  std::unique_ptr<SSL_CTX, CtxFree> ctx_;
};

}  // namespace

std::unique_ptr<TlsClientContext> TlsClientContext::Create(const TlsClientSettings& settings) {
  return std::make_unique<OpenSslClientContext>(settings);
}

std::unique_ptr<TlsServerContext> TlsServerContext::Create(const TlsServerSettings& settings) {
  return std::make_unique<OpenSslServerContext>(settings);
}

}  // namespace hv
