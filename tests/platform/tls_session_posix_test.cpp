// The OpenSSL session against an OpenSSL client, both on memory buffers: the
// handshake, plain text only after it, each --tls-peers form with the
// certificates it accepts and refuses (and the reason), an old protocol
// refused, and the files a context refuses at start-up; our own client
// against our own server, by CA and name or by a pinned fingerprint.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/tls.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

using test::TempDir;

// A CA, a server and a client certificate it signed (the client's with a DNS
// name), and a self-signed stranger; EC keys, quick to make.
class TlsSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const std::string script = R"(set -e
      key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; chmod 600 "$1.key"; }
      key ca; openssl req -x509 -new -key ca.key -out ca.pem -days 2 -subj /CN=Test-CA
      for who in server client; do
        key $who; openssl req -new -key $who.key -out $who.csr -subj /CN=$who
      done
      printf 'subjectAltName=DNS:client.example.net\n' > client.ext
      openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 2>/dev/null
      openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out client.pem -days 2 \
        -extfile client.ext 2>/dev/null
      key stranger; openssl req -x509 -new -key stranger.key -out stranger.pem -days 2 -subj /CN=stranger
      openssl x509 -noout -fingerprint -sha256 -in stranger.pem | sed 's/.*=//' > stranger.sha256
      openssl x509 -noout -fingerprint -sha256 -in server.pem | sed 's/.*=//' > server.sha256
    )";
    test::RunOptions options;
    options.cwd = dir_->Path().string();
    const test::RunResult made = test::Run("/bin/sh", {"-c", script}, options);
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string F(const std::string& name) { return (*dir_) / name; }

  static TlsServerSettings Settings(const std::string& peers = "anon") {
    return {F("server.pem"), F("server.key"), F("ca.pem"), TlsPeerRule::Parse(peers)};
  }

  // An OpenSSL client on memory buffers that trusts the test CA.
  struct Client {
    explicit Client(const std::string& who = "", int version = 0) {
      ctx = SSL_CTX_new(TLS_client_method());
      SSL_CTX_load_verify_locations(ctx, F("ca.pem").c_str(), nullptr);
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
      if (version != 0) {
        // An old protocol needs the lowest security level on this side too.
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_min_proto_version(ctx, version);
        SSL_CTX_set_max_proto_version(ctx, version);
      }
      if (!who.empty()) {
        SSL_CTX_use_certificate_file(ctx, F(who + ".pem").c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(ctx, F(who + ".key").c_str(), SSL_FILETYPE_PEM);
      }
      ssl = SSL_new(ctx);
      in = BIO_new(BIO_s_mem());
      out = BIO_new(BIO_s_mem());
      SSL_set_bio(ssl, in, out);
      SSL_set_connect_state(ssl);
    }
    ~Client() {
      SSL_free(ssl);
      SSL_CTX_free(ctx);
    }
    std::string Take() {
      std::string bytes;
      char buffer[4096];
      int n;
      while ((n = BIO_read(out, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
      return bytes;
    }
    SSL_CTX* ctx;
    SSL* ssl;
    BIO* in;
    BIO* out;
  };

  // Runs the handshake between client and session; then the client sends
  // `text`. The plain text the session gave; false when the session failed.
  static bool Converse(Client& client, TlsSession& session, const std::string& text, std::string& plain) {
    for (int round = 0; round < 10; ++round) {
      ERR_clear_error();
      if (SSL_do_handshake(client.ssl) == 1 && session.HandshakeDone()) break;
      std::string to_send;
      const bool ok = session.Receive(client.Take(), plain, to_send);
      BIO_write(client.in, to_send.data(), static_cast<int>(to_send.size()));
      if (!ok) return false;
    }
    EXPECT_TRUE(plain.empty()) << "plain text before the handshake ended";
    SSL_write(client.ssl, text.data(), static_cast<int>(text.size()));
    std::string to_send;
    // The client's own reading of the server's last flight (TLS 1.3 sends
    // the client's certificate verdict after its Finished).
    const bool ok = session.Receive(client.Take(), plain, to_send);
    return ok;
  }

  static TempDir* dir_;
};
TempDir* TlsSessionTest::dir_ = nullptr;

TEST_F(TlsSessionTest, gives_the_plain_text_after_the_handshake) {
  auto context = TlsServerContext::Create(Settings());
  auto session = context->NewSession();
  Client client;
  std::string plain;
  ASSERT_TRUE(Converse(client, *session, "<13>hello over TLS\n", plain)) << session->Failure();
  EXPECT_TRUE(session->HandshakeDone());
  EXPECT_EQ(plain, "<13>hello over TLS\n");
  EXPECT_TRUE(session->PeerNames().empty());  // no client certificate asked
  EXPECT_GE(SSL_version(client.ssl), TLS1_2_VERSION);
}

TEST_F(TlsSessionTest, each_peer_rule_accepts_and_refuses_its_certificates) {
  const std::string stranger = test::ReadFile(F("stranger.sha256")).substr(0, 95);  // AB:CD:... form
  struct Case {
    std::string peers, client_cert;
    std::string failure;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"anon", "", ""},
      {"anon", "stranger", ""},
      {"ca", "client", ""},
      {"ca", "", "peer did not return a certificate"},
      {"ca", "stranger", "certificate verify failed"},
      {"name:*.example.net", "client", ""},
      {"name:other.example.net,relay*", "client", "certificate name \"client.example.net\" is not permitted"},
      {"name:stranger", "stranger", "certificate verify failed"},  // a name without a chain is not enough
      {"sha256:" + stranger, "stranger", ""},
      {"sha256:" + stranger, "client", "fingerprint sha256:"},
      {"sha256:" + stranger, "", "peer did not return a certificate"},
  };
  for (const Case& c : cases) {
    auto context = TlsServerContext::Create(Settings(c.peers));
    auto session = context->NewSession();
    Client client(c.client_cert);
    std::string plain;
    const bool ok = Converse(client, *session, "<13>who am I\n", plain);
    const std::string where = c.peers + " with " + (c.client_cert.empty() ? "no certificate" : c.client_cert);
    if (c.failure.empty()) {
      EXPECT_TRUE(ok) << where << ": " << session->Failure();
      EXPECT_EQ(plain, "<13>who am I\n") << where;
    } else {
      EXPECT_FALSE(ok) << where;
      EXPECT_NE(session->Failure().find(c.failure), std::string::npos) << where << ": " << session->Failure();
      EXPECT_EQ(plain, "") << where << ": plain text from a refused peer";
    }
  }
}

TEST_F(TlsSessionTest, refuses_tls_1_1_and_1_0) {
  for (int version : {TLS1_1_VERSION, TLS1_VERSION}) {
    auto context = TlsServerContext::Create(Settings());
    auto session = context->NewSession();
    Client client("", version);
    std::string plain;
    EXPECT_FALSE(Converse(client, *session, "<13>old\n", plain)) << version;
    EXPECT_NE(session->Failure().find("protocol"), std::string::npos) << session->Failure();
  }
}

TEST_F(TlsSessionTest, plain_text_is_a_failed_handshake) {
  auto session = TlsServerContext::Create(Settings())->NewSession();
  std::string plain, to_send;
  EXPECT_FALSE(session->Receive("<13>Dec 17 10:00:00 host app: not TLS\n", plain, to_send));
  EXPECT_FALSE(session->Failure().empty());
  EXPECT_EQ(plain, "");
}

TEST_F(TlsSessionTest, refuses_files_at_start_up_naming_them) {
  auto refusal = [](const TlsServerSettings& settings) {
    try {
      TlsServerContext::Create(settings);
    } catch (const Exception& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  TlsServerSettings others_read = Settings();
  TempDir own;
  others_read.key_file = own / "open.key";
  test::WriteFile(others_read.key_file, test::ReadFile(F("server.key")));
  chmod(others_read.key_file.c_str(), 0644);
  EXPECT_NE(refusal(others_read).find("\"" + others_read.key_file + "\" may be read by other users"),
            std::string::npos)
      << refusal(others_read);

  TlsServerSettings mismatch = Settings();
  mismatch.key_file = F("client.key");
  const std::string text = refusal(mismatch);
  EXPECT_NE(text.find(F("client.key")), std::string::npos) << text;
  EXPECT_NE(text.find(F("server.pem")), std::string::npos) << text;

  TlsServerSettings no_ca = Settings("ca");
  no_ca.ca_file.clear();
  EXPECT_NE(refusal(no_ca).find("--tls-ca"), std::string::npos) << refusal(no_ca);
  TlsServerSettings missing = Settings();
  missing.cert_file = F("nowhere.pem");
  EXPECT_NE(refusal(missing).find(F("nowhere.pem")), std::string::npos) << refusal(missing);
}

// "AB:CD:..." as the test's script wrote it, as the settings take it.
std::string PinOf(const std::string& file) {
  std::string hex;
  for (char c : test::ReadFile(file))
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(c));
  return hex;
}

// Our client and our server, each feeding the other, until both are done or
// one fails; then the client sends `text`. The server's plain text; false
// when either failed (the client's reason in `failure`).
bool ClientToServer(TlsSession& client, TlsSession& server, const std::string& text, std::string& plain,
                    std::string& failure) {
  std::string to_server, to_client, client_plain;
  bool ok = client.Receive("", client_plain, to_server);
  for (int round = 0; ok && round < 10 && !(client.HandshakeDone() && server.HandshakeDone()); ++round) {
    ok = server.Receive(std::exchange(to_server, {}), plain, to_client) &&
         client.Receive(std::exchange(to_client, {}), client_plain, to_server);
  }
  failure = client.Failure();
  if (!ok || !client.HandshakeDone()) return false;
  ok = client.Send(text, to_server) && server.Receive(to_server, plain, to_client);
  return ok;
}

TEST_F(TlsSessionTest, client_trusts_a_pinned_server_by_its_fingerprint_alone) {
  struct Case {
    std::string server;  // its certificate
    std::string host;    // as the rule names it
    std::vector<std::string> pins;
    std::string failure;  // empty: accepted
  };
  const std::string stranger = PinOf(F("stranger.sha256"));
  const std::string server = PinOf(F("server.sha256"));
  const std::vector<Case> cases = {
      // Self-signed and named "stranger": neither chain nor name is asked.
      {"stranger", "logs.example.net", {stranger}, ""},
      {"stranger", "127.0.0.1", {server, stranger}, ""},
      // A chain to a CA the client knows does not stand in for the pin.
      {"server", "server", {stranger}, "server certificate fingerprint sha256:" + server + " is not pinned"},
      // Without pins: the CA and the name, as before.
      {"server", "server", {}, ""},
      {"server", "logs.example.net", {}, "certificate verify failed"},
      {"stranger", "stranger", {}, "certificate verify failed"},
  };
  for (const Case& c : cases) {
    TlsClientSettings settings;
    settings.fingerprints = c.pins;
    // The CA file is left out when pins are given: the pin is the whole test.
    if (c.pins.empty()) settings.ca_file = F("ca.pem");
    auto client_context = TlsClientContext::Create(settings);
    auto server_context = TlsServerContext::Create({F(c.server + ".pem"), F(c.server + ".key"), "", {}});
    auto client = client_context->NewSession(c.host);
    auto session = server_context->NewSession();
    std::string plain, failure;
    const bool ok = ClientToServer(*client, *session, "<13>pinned\n", plain, failure);
    const std::string where = c.server + " as " + c.host + " with " + std::to_string(c.pins.size()) + " pins";
    if (c.failure.empty()) {
      EXPECT_TRUE(ok) << where << ": " << failure << session->Failure();
      EXPECT_EQ(plain, "<13>pinned\n") << where;
    } else {
      EXPECT_FALSE(ok) << where;
      EXPECT_NE(failure.find(c.failure), std::string::npos) << where << ": " << failure;
      EXPECT_EQ(plain, "") << where << ": text reached a refused server";
    }
  }
}

TEST_F(TlsSessionTest, client_without_ca_or_pins_is_refused) {
  try {
    TlsClientContext::Create(TlsClientSettings{});
    ADD_FAILURE() << "accepted";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("--tls-ca"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace hv
