// TLS in the Windows build through Schannel (SSPI), on buffers as the
// interface asks: the client's session feeds InitializeSecurityContextW and
// DecryptMessage with what the socket read and returns their tokens and
// records to send. Only TLS 1.2 is enabled (older versions never; TLS 1.3
// needs the newer credential form that not every supported Windows takes).
// The server's certificate is checked by us, against the CA file alone
// (SCH_CRED_MANUAL_CRED_VALIDATION), or pinned by its fingerprint.
// TLS reception is refused: the Windows build has no Schannel server.
#define SECURITY_WIN32
#include <windows.h>
#include <schannel.h>
#include <security.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/errors.h"
#include "platform/tls.h"
#include "platform/tls_certificates_win32.h"
#include "platform/tls_peer_check_win32.h"
#include "platform/win32_text.h"

namespace hv {

namespace {

// An SSPI status as "0x80090326 (the peer sent a message it should not)".
std::string StatusText(SECURITY_STATUS status) {
  struct Known {
    SECURITY_STATUS status;
    const char* text;
  };
  static const Known kKnown[] = {
      {SEC_E_ALGORITHM_MISMATCH, "no protocol version or cipher in common with the peer"},
      {SEC_E_ILLEGAL_MESSAGE, "the peer sent a message it should not, or an alert"},
      {SEC_E_INVALID_TOKEN, "the peer's data is not TLS"},
      {SEC_E_MESSAGE_ALTERED, "a record was altered"},
      {SEC_E_DECRYPT_FAILURE, "a record cannot be decrypted"},
      {SEC_E_CERT_UNKNOWN, "the certificate is not understood"},
      {SEC_E_UNSUPPORTED_FUNCTION, "not supported by this system's Schannel"},
      {SEC_E_NO_CREDENTIALS, "no credentials"},
      {SEC_E_UNKNOWN_CREDENTIALS, "the credentials are not understood"},
      {SEC_E_INTERNAL_ERROR, "internal error of Schannel"},
      {SEC_E_INSUFFICIENT_MEMORY, "out of memory"},
  };
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
  for (const Known& known : kKnown)
    if (known.status == status) return std::string(code) + " (" + known.text + ")";
  return code;
}

// What every session of a context shares; lives as long as its last user.
struct Credentials {
  CredHandle handle{};
  Certificate cert;  // ours, with its key; null when we present none
  CertStore ca;      // null when the server is pinned
  std::vector<std::string> fingerprints;

  Credentials() = default;
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;
  ~Credentials() {
    if (SecIsValidHandle(&handle)) ::FreeCredentialsHandle(&handle);
  }
};

class SchannelClientSession : public TlsSession {
 public:
  SchannelClientSession(std::shared_ptr<const Credentials> credentials, const std::string& host)
      : credentials_(std::move(credentials)), host_(host) {
    SecInvalidateHandle(&context_);
    // A name goes out as SNI; an address does not (RFC 6066 3).
    if (!IsAddress(host)) target_ = Utf8ToWide(host);
  }
  ~SchannelClientSession() override {
    if (SecIsValidHandle(&context_)) ::DeleteSecurityContext(&context_);
  }
  SchannelClientSession(const SchannelClientSession&) = delete;
  SchannelClientSession& operator=(const SchannelClientSession&) = delete;

  bool Receive(std::string_view ciphertext, std::string& plain, std::string& to_send) override {
    if (!failure_.empty()) return false;
    input_.append(ciphertext);
    if (!done_) Handshake(to_send);
    // The server's certificate is judged before any of its data is read.
    if (done_ && failure_.empty()) Decrypt(plain);
    return failure_.empty();
  }

  bool Send(std::string_view plain, std::string& to_send) override {
    if (!failure_.empty() || !done_) return false;
    while (!plain.empty()) {
      const std::size_t size = std::min<std::size_t>(plain.size(), sizes_.cbMaximumMessage);
      std::string record(sizes_.cbHeader + size + sizes_.cbTrailer, '\0');
      std::copy_n(plain.data(), size, record.data() + sizes_.cbHeader);
      SecBuffer buffers[4] = {
          {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
          {static_cast<ULONG>(size), SECBUFFER_DATA, record.data() + sizes_.cbHeader},
          {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + size},
          {0, SECBUFFER_EMPTY, nullptr},
      };
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      const SECURITY_STATUS status = ::EncryptMessage(&context_, 0, &desc, 0);
      if (status != SEC_E_OK) {
        failure_ = "encryption failed: " + StatusText(status);
        return false;
      }
      to_send.append(record.data(), buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
      plain.remove_prefix(size);
    }
    return true;
  }

  bool HandshakeDone() const override { return done_; }
  const std::string& Failure() const override { return failure_; }
  const std::vector<std::string>& PeerNames() const override { return names_; }
  const std::string& PeerFingerprint() const override { return fingerprint_; }

 private:
  // Runs the handshake over the bytes received so far; the tokens to send
  // go to `to_send`, an alert too when it fails.
  void Handshake(std::string& to_send) {
    constexpr ULONG kFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                             ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                             ISC_REQ_MANUAL_CRED_VALIDATION | ISC_REQ_USE_SUPPLIED_CREDS;
    auto* credentials = const_cast<CredHandle*>(&credentials_->handle);
    SEC_WCHAR* target = target_.empty() ? nullptr : target_.data();
    bool asked_again = false;
    while (true) {
      const bool first = !SecIsValidHandle(&context_);
      if (!first && input_.empty()) return;
      SecBuffer in[2] = {{static_cast<ULONG>(input_.size()), SECBUFFER_TOKEN, input_.data()},
                         {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc in_desc{SECBUFFER_VERSION, 2, in};
      SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
      SecBufferDesc out_desc{SECBUFFER_VERSION, 1, out};
      ULONG attributes = 0;
      const SECURITY_STATUS status =
          ::InitializeSecurityContextW(credentials, first ? nullptr : &context_, target, kFlags, 0, 0,
                                       first ? nullptr : &in_desc, 0, first ? &context_ : nullptr, &out_desc,
                                       &attributes, nullptr);
      if (out[0].pvBuffer != nullptr) {
        to_send.append(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer);
        ::FreeContextBuffer(out[0].pvBuffer);
      }
      if (status == SEC_E_INCOMPLETE_MESSAGE) return;  // more bytes to come
      if (status == SEC_I_INCOMPLETE_CREDENTIALS && !asked_again) {
        // The server asks for a certificate and we have none: once more
        // with the same input, which answers with an empty certificate list.
        asked_again = true;
        continue;
      }
      if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
        failure_ = "handshake failed: " + StatusText(status);
        return;
      }
      if (!first) KeepExtra(in[1]);
      if (status == SEC_E_OK) return Established();
    }
  }

  // What the last call left unread (the start of the next message) stays.
  void KeepExtra(const SecBuffer& extra) {
    if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0 && extra.cbBuffer <= input_.size())
      input_.erase(0, input_.size() - extra.cbBuffer);
    else
      input_.clear();
  }

  void Established() {
    SecPkgContext_ConnectionInfo info{};
    if (::QueryContextAttributesW(&context_, SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK ||
        (info.dwProtocol & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)) == 0) {
      failure_ = "the server's TLS version is older than 1.2";
      return;
    }
    if (::QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK ||
        sizes_.cbMaximumMessage == 0) {
      failure_ = "the record sizes are not known";
      return;
    }
    const CERT_CONTEXT* server = nullptr;
    if (::QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &server) != SEC_E_OK ||
        server == nullptr) {
      failure_ = "the server sent no certificate";
      return;
    }
    const Certificate owner(server);
    names_ = CertificateNames(server);
    fingerprint_ = CertificateFingerprint(server);
    failure_ = JudgeServer(server);
    done_ = failure_.empty();
  }

  // Empty when the server is to be trusted; else why not, in words like
  // those of the Linux build.
  std::string JudgeServer(const CERT_CONTEXT* server) const {
    const std::vector<std::string>& pinned = credentials_->fingerprints;
    if (!pinned.empty()) {
      if (std::find(pinned.begin(), pinned.end(), fingerprint_) != pinned.end()) return {};
      return "certificate fingerprint sha256:" + fingerprint_ + " is not pinned";
    }
    std::string fault = ChainFault(server, credentials_->ca.get());
    if (!fault.empty()) return "certificate verify failed (" + fault + ")";
    if (!CertificateNamesHost(server, host_))
      return "certificate verify failed (hostname mismatch: the certificate does not name \"" + host_ + "\")";
    return {};
  }

  void Decrypt(std::string& plain) {
    while (!input_.empty() && !closed_) {
      SecBuffer buffers[4] = {{static_cast<ULONG>(input_.size()), SECBUFFER_DATA, input_.data()},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      const SECURITY_STATUS status = ::DecryptMessage(&context_, &desc, 0, nullptr);
      if (status == SEC_E_INCOMPLETE_MESSAGE) return;
      if (status == SEC_I_CONTEXT_EXPIRED) {
        // A close_notify ends the stream as the peer's FIN does.
        closed_ = true;
        input_.clear();
        return;
      }
      if (status == SEC_I_RENEGOTIATE) {
        failure_ = "the server asked for a renegotiation, which is refused";
        return;
      }
      if (status != SEC_E_OK) {
        failure_ = "read failed: " + StatusText(status);
        return;
      }
      // Decrypted in place: the text is copied out before the buffer moves.
      const SecBuffer* extra = nullptr;
      for (const SecBuffer& buffer : buffers) {
        if (buffer.BufferType == SECBUFFER_DATA && buffer.pvBuffer != nullptr)
          plain.append(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
        if (buffer.BufferType == SECBUFFER_EXTRA) extra = &buffer;
      }
      if (extra != nullptr) KeepExtra(*extra);
      else input_.clear();
    }
  }

  std::shared_ptr<const Credentials> credentials_;
  std::string host_;
  std::wstring target_;
  CtxtHandle context_{};
  SecPkgContext_StreamSizes sizes_{};
  std::string input_;  // received, not yet taken by Schannel
  bool done_ = false;
  bool closed_ = false;
  std::string failure_;
  std::vector<std::string> names_;
  std::string fingerprint_;
};

class SchannelClientContext : public TlsClientContext {
 public:
  explicit SchannelClientContext(const TlsClientSettings& settings) {
    auto credentials = std::make_shared<Credentials>();
    credentials->fingerprints = settings.fingerprints;
    if (settings.ca_file.empty() && settings.fingerprints.empty())
      throw Exception("TLS forwarding needs the CA file that servers chain to (--tls-ca)");
    const bool has_cert = !settings.cert_file.empty() || !settings.key_file.empty();
    if (has_cert && (settings.cert_file.empty() || settings.key_file.empty()))
      throw Exception("a TLS client certificate needs both --tls-cert and --tls-key");
    if (!settings.ca_file.empty()) credentials->ca = LoadCertificateStore(settings.ca_file, "TLS CA file");
    // Offered only when a server asks for a client certificate.
    if (has_cert) credentials->cert = LoadCertificateWithKey(settings.cert_file, settings.key_file);
    SCHANNEL_CRED schannel{};
    schannel.dwVersion = SCHANNEL_CRED_VERSION;
    const CERT_CONTEXT* certs[1] = {credentials->cert.get()};
    if (credentials->cert) {
      schannel.cCreds = 1;
      schannel.paCred = certs;
    }
    schannel.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    schannel.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    SecInvalidateHandle(&credentials->handle);
    const SECURITY_STATUS status =
        ::AcquireCredentialsHandleW(nullptr, const_cast<SEC_WCHAR*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr,
                                    &schannel, nullptr, nullptr, &credentials->handle, nullptr);
    if (status != SEC_E_OK) {
      SecInvalidateHandle(&credentials->handle);
      std::string what = "TLS: Schannel refuses the client credentials";
      if (credentials->cert) what += " of \"" + settings.cert_file + "\" and \"" + settings.key_file + "\"";
      throw Exception(what + ": " + StatusText(status));
    }
    credentials_ = std::move(credentials);
  }

  std::unique_ptr<TlsSession> NewSession(const std::string& host) override {
    return std::make_unique<SchannelClientSession>(credentials_, host);
  }

 private:
  std::shared_ptr<const Credentials> credentials_;
};

}  // namespace

std::unique_ptr<TlsClientContext> TlsClientContext::Create(const TlsClientSettings& settings) {
  return std::make_unique<SchannelClientContext>(settings);
}

// The listener side would run AcceptSecurityContext; it is refused rather
// than offered untested (Wine's Schannel, where this build is tested, has no
// server side), and never by listening in plain text.
std::unique_ptr<TlsServerContext> TlsServerContext::Create(const TlsServerSettings&) {
  throw Exception(
      "TLS reception (--tls) is not available in the Windows build of hvsyslogd; forwarding with @@tls:// is");
}

}  // namespace hv
