// TLS for the listeners and for forwarding (RFC 5425), in a form that works
// on buffers only: a server or client context made once from the
// certificate, key and CA files, and a session per connection that takes the bytes read from the socket and gives
// back the plain text and the bytes to send (handshake replies, alerts). The
// session never sees a socket, so the same interface suits OpenSSL's memory
// BIOs and the buffers of Windows' Schannel.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// Which client certificates a listener accepts (--tls-peers).
struct TlsPeerRule {
  enum class Mode {
    kAnyone,        // no client certificate asked (server authentication only)
    kCa,            // a client certificate that chains to the CA file
    kNames,         // one that chains to the CA file and whose name matches a pattern
    kFingerprints,  // one whose SHA-256 fingerprint is listed (no chain needed)
  };
  Mode mode = Mode::kAnyone;
  // kNames: patterns, "*" standing for any run of characters within one
  // label; kFingerprints: 64 lower-case hex digits each.
  std::vector<std::string> patterns;

  // Whether a certificate with these names (subject alternative DNS names,
  // or the common name when it has none) and this fingerprint passes the
  // rule's own test; the chain is the context's business.
  bool Accepts(const std::vector<std::string>& names, const std::string& fingerprint) const;
  // "anon", "ca", "name:PATTERN[,PATTERN...]" or "sha256:HEX[,HEX...]"
  // (colons between hex pairs allowed). Raises Exception naming the text.
  static TlsPeerRule Parse(std::string_view text);
};

// Whether `name` matches `pattern`, case-insensitively; "*" matches any run
// of characters other than ".".
bool TlsNameMatches(std::string_view pattern, std::string_view name);

struct TlsServerSettings {
  std::string cert_file;  // the server's certificate (PEM, chain after it)
  std::string key_file;   // its private key (PEM); refused when others may read it
  std::string ca_file;    // CAs that client certificates must chain to (PEM)
  TlsPeerRule peers;
};

// One connection's TLS state, fed with what the socket reads.
class TlsSession {
 public:
  virtual ~TlsSession() = default;
  // Takes bytes read from the peer; appends the plain text they complete to
  // `plain` and the bytes to send to the peer to `to_send`. False once the
  // session has failed (Failure() says why; `to_send` may hold an alert):
  // the connection is to be closed.
  virtual bool Receive(std::string_view ciphertext, std::string& plain, std::string& to_send) = 0;
  // After the handshake: appends `plain`, encrypted, to `to_send`. False
  // once the session has failed.
  virtual bool Send(std::string_view plain, std::string& to_send) = 0;
  virtual bool HandshakeDone() const = 0;
  // Why the session failed, in the TLS library's words; empty while it has not.
  virtual const std::string& Failure() const = 0;
  // After the handshake, the client certificate's DNS names (or common
  // name) and SHA-256 fingerprint (lower-case hex); empty without one.
  virtual const std::vector<std::string>& PeerNames() const = 0;
  virtual const std::string& PeerFingerprint() const = 0;
};

class TlsServerContext {
 public:
  virtual ~TlsServerContext() = default;
  // Reads the files and checks them: raises Exception naming the file at
  // fault (unreadable, a key others may read, a key that does not match the
  // certificate), or saying that this build has no TLS.
  static std::unique_ptr<TlsServerContext> Create(const TlsServerSettings& settings);
  virtual std::unique_ptr<TlsSession> NewSession() = 0;
};

// What a forwarding client presents and trusts (--tls-cert, --tls-key when a
// server asks for a certificate; --tls-ca to verify the server).
struct TlsClientSettings {
  std::string cert_file;  // may be empty: no certificate to present
  std::string key_file;
  std::string ca_file;  // required unless `fingerprints` is given
  // Pinned server certificates (SHA-256, 64 lower-case hex digits each): when
  // given, a server is trusted by its fingerprint alone, with no chain or
  // name check.
  std::vector<std::string> fingerprints;
};

class TlsClientContext {
 public:
  virtual ~TlsClientContext() = default;
  // Reads the files and checks them, as the server context does; raises
  // Exception naming the file at fault, or saying that this build has no TLS.
  static std::unique_ptr<TlsClientContext> Create(const TlsClientSettings& settings);
  // A session to the server `host` (a DNS name, or IPv4/IPv6 text): its
  // certificate must chain to the CA file and name the host (subject
  // alternative name); a name is sent as SNI. The first Receive, with no
  // bytes, gives the client's hello to send.
  virtual std::unique_ptr<TlsSession> NewSession(const std::string& host) = 0;
};

}  // namespace hv
