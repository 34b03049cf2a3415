// TLS forwarding of the Windows build, run under Wine, against this
// (Linux) system's hvsyslogd as the TLS server: hvsyslogd.exe's
// "@@tls://" rules deliver by name and by address with a client
// certificate; servers it must not trust (another CA, another name, TLS
// 1.1 only) and a server that requires a certificate it does not present
// get no message; bad key and certificate files and the --tls listener stop
// its start-up (exit 9) with the reason. Certificates are made here by
// `openssl`, RSA (the Windows build's keys). Runs when HV_WINDOWS_BUILD
// names the folder of a Windows build, as UnderWine does.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/system.h"
#include "support/temp_dir.h"
#include "support/udp_peer.h"

namespace hv::test {
namespace {

using namespace std::chrono_literals;

// A CA and what it signs: "server" (localhost, 127.0.0.1), "client"
// (client.example.net), "elsewhere" (a server named elsewhere.example);
// "stranger" (localhost) from another CA; an EC key and certificate.
const char kMakeCertificates[] = R"(set -e
key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null; chmod 600 "$1.key"; }
ca() { key $1; openssl req -x509 -new -key $1.key -out $1.pem -days 2 -subj /CN=$1; }
cert() { key $1; openssl req -new -key $1.key -out $1.csr -subj /CN=$1
  printf 'subjectAltName=%s\n' "$3" > $1.ext
  openssl x509 -req -in $1.csr -CA $2.pem -CAkey $2.key -CAcreateserial -out $1.pem -days 2 -extfile $1.ext 2>/dev/null; }
ca ca; ca otherca
cert server ca DNS:localhost,IP:127.0.0.1
cert client ca DNS:client.example.net
cert elsewhere ca DNS:elsewhere.example
cert stranger otherca DNS:localhost,IP:127.0.0.1
openssl rsa -in client.key -traditional -out client.pkcs1.key 2>/dev/null; chmod 600 client.pkcs1.key
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.key 2>/dev/null
openssl req -x509 -new -key ec.key -out ec.pem -days 2 -subj /CN=ec
)";

class TlsUnderWine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* build = std::getenv("HV_WINDOWS_BUILD");
    if (build == nullptr || *build == '\0') return;
    certs_ = new TempDir();
    const RunResult made = hv::test::Run("/bin/sh", {"-c", kMakeCertificates}, {certs_->Path().string(), "", 60s});
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }

  void SetUp() override {
    const char* build = std::getenv("HV_WINDOWS_BUILD");
    if (build == nullptr || *build == '\0') GTEST_SKIP() << "no Windows build given: HV_WINDOWS_BUILD names its folder";
    folder_ = build;
    // The Wine prefix and a lasting Wine server first: a server started by
    // the daemon would hold the test's output pipes open.
    ASSERT_EQ(Wine("logger/hvlogger.exe", {"-h", "127.0.0.1:9", "prefix ready"}).exit_code, 0);
  }

  static std::string Cert(const std::string& name) { return (certs_->Path() / name).string(); }
  // The same file as a Windows path ("Z:\tmp\...").
  static std::string WinPath(const std::string& path) {
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
  }
  static std::string WinCert(const std::string& name) { return WinPath(Cert(name)); }

  // A program of the Windows build run to its end through Wine.
  RunResult Wine(const std::string& program, const std::vector<std::string>& args, const std::string& cwd = {}) {
    std::vector<std::string> all = {folder_ + "/wineprefix", folder_ + "/" + program};
    all.insert(all.end(), args.begin(), args.end());
    RunOptions options;
    options.cwd = cwd;
    options.timeout = 60s;
    return hv::test::Run(HV_SOURCE_DIR "/tools/wine-run.sh", all, options);
  }

  // The Linux hvsyslogd with a TLS listener that presents `cert`, logging
  // everything to all.log in `dir`; its port.
  static int StartReceiver(const TempDir& dir, const std::string& cert, const std::string& peers,
                           std::unique_ptr<Child>& child) {
    WriteFile(dir / "syslog.conf", "*.*\t" + (dir / "all.log") + "\n");
    child = std::make_unique<Child>(
        HV_SYSLOGD_PATH,
        std::vector<std::string>{"--tls", "127.0.0.1:0", "--tls-cert", Cert(cert + ".pem"), "--tls-key",
                                 Cert(cert + ".key"), "--tls-ca", Cert("ca.pem"), "--tls-peers", peers},
        dir.Path().string());
    EXPECT_TRUE(child->WaitForOutput(" Listening TLS port ", 20s)) << child->Out() << child->Err();
    return PortOf(child->Out(), "TLS port");
  }

  static int PortOf(const std::string& out, const std::string& what) {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(" Listening " + what + " (\\d+)"))) return 0;
    return std::stoi(m[1]);
  }

  // hvsyslogd.exe under Wine with a UDP listener, logging to all.log in
  // `dir` and forwarding by `rules`; its UDP port.
  int StartSender(const TempDir& dir, const std::vector<std::string>& rules, const std::vector<std::string>& args,
                  std::unique_ptr<Child>& child) {
    std::string conf = "*.*\t" + WinPath(dir / "all.log") + "\r\n";
    for (const std::string& rule : rules) conf += "*.*\t" + rule + "\r\n";
    WriteFile(dir / "syslog.conf", conf);
    std::vector<std::string> all = {folder_ + "/daemon/hvsyslogd.exe", "-h", "--udp", "127.0.0.1:0", "-m", "0"};
    all.insert(all.end(), args.begin(), args.end());
    SetEnv("WINEPREFIX", folder_ + "/wineprefix");
    SetEnv("WINEDEBUG", "-all");
    SetEnv("WINEDLLOVERRIDES", "mscoree,mshtml=");
    child = std::make_unique<Child>("/usr/bin/wine", all, dir.Path().string());
    UnsetEnv("WINEPREFIX");
    UnsetEnv("WINEDEBUG");
    UnsetEnv("WINEDLLOVERRIDES");
    EXPECT_TRUE(child->WaitForOutput(" Listening port ", 60s)) << child->Out() << child->Err();
    return PortOf(child->Out(), "port");
  }

  // Ends hvsyslogd.exe in order (Wine's Ctrl+C), so that it flushes.
  static void StopSender(Child& child) {
    ::kill(child.Pid(), SIGINT);
    EXPECT_EQ(child.WaitExit(30s), 0) << child.Out() << child.Err();
  }

  static TempDir* certs_;
  std::string folder_;
};

TempDir* TlsUnderWine::certs_ = nullptr;

// A TCP port that no one listens on now, for a server that cannot be told
// to take any port and say which.
int FreeTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(TlsUnderWine, hvsyslogd_exe_forwards_by_name_and_address_with_its_client_certificate) {
  TempDir receiver_dir, sender_dir;
  std::unique_ptr<Child> receiver, sender;
  // The receiver requires a client certificate of the CA: the Windows
  // build's PKCS#1 key proves it holds the certificate's key.
  const int tls_port = StartReceiver(receiver_dir, "server", "ca", receiver);
  ASSERT_GT(tls_port, 0);
  const std::string port = std::to_string(tls_port);
  const int udp_port = StartSender(sender_dir, {"@@tls://localhost:" + port, "@@tls://127.0.0.1:" + port},
                                   {"--tls-ca", WinCert("ca.pem"), "--tls-cert", WinCert("client.pem"), "--tls-key",
                                    WinCert("client.pkcs1.key")},
                                   sender);
  ASSERT_GT(udp_port, 0);
  constexpr int kMessages = 100;
  UdpPeer udp;
  for (int i = 0; i < kMessages; ++i)
    udp.SendTo("<13>Dec 17 10:00:00 h app: wine " + std::to_string(1000 + i), static_cast<std::uint16_t>(udp_port));
  const std::string log = receiver_dir / "all.log";
  // Every message once by each rule, in order.
  EXPECT_TRUE(WaitUntil([&] { return Count(ReadFile(log), "app: wine ") >= 2 * kMessages; }, 30s))
      << ReadFile(log) << ReadFile(sender_dir / "all.log");
  StopSender(*sender);
  const std::string got = ReadFile(log);
  EXPECT_EQ(Count(got, "app: wine "), 2u * kMessages) << got;
  std::vector<int> numbers;
  const std::regex number("app: wine (\\d+)");
  for (auto it = std::sregex_iterator(got.begin(), got.end(), number); it != std::sregex_iterator(); ++it)
    numbers.push_back(std::stoi((*it)[1]));
  for (int i = 0; i < kMessages; ++i) EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 1000 + i), 2) << i;
  // Each connection's own order holds: the numbers of one rule rise.
  std::vector<int> seen;
  for (const int n : numbers) {
    if (std::find(seen.begin(), seen.end(), n) == seen.end()) seen.push_back(n);
  }
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(Count(ReadFile(sender_dir / "all.log"), "TLS handshake failed"), 0u) << ReadFile(sender_dir / "all.log");
}

TEST_F(TlsUnderWine, hvsyslogd_exe_sends_nothing_to_a_server_it_must_not_trust) {
  struct Case {
    const char* name;
    const char* server_cert;  // the Linux receiver's; empty: openssl s_server with TLS 1.1 only
    const char* peers;
    bool client_cert;
    const char* sender_reason;    // in hvsyslogd.exe's log
    const char* receiver_reason;  // in the receiver's log
  };
  const Case cases[] = {
      // The sender refuses these itself and closes without an alert, which
      // the receiver does not report: the sender's reason is the test.
      {"another CA", "stranger", "anon", true, "unable to get local issuer certificate", ""},
      {"another name", "elsewhere", "anon", true, "hostname mismatch", ""},
      {"no client certificate where one is required", "server", "ca", false, "", "peer did not return a certificate"},
      {"TLS 1.1 only", "", "", true, "TLS handshake failed", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir receiver_dir, sender_dir;
    std::unique_ptr<Child> receiver, sender;
    int tls_port = 0;
    if (*c.server_cert != '\0') {
      tls_port = StartReceiver(receiver_dir, c.server_cert, c.peers, receiver);
    } else {
      tls_port = FreeTcpPort();
      receiver = std::make_unique<Child>(
          "/bin/sh", std::vector<std::string>{"-c", "sleep 60 | exec openssl s_server -quiet -tls1_1 -cipher "
                                                    "DEFAULT@SECLEVEL=0 -accept 127.0.0.1:" +
                                                        std::to_string(tls_port) + " -cert " + Cert("server.pem") +
                                                        " -key " + Cert("server.key")});
      ASSERT_TRUE(WaitUntil([&] { return hv::test::Run("/bin/sh", {"-c", "ss -Hltn 'sport = :" + std::to_string(tls_port) +
                                                                   "' | grep -q LISTEN"}).exit_code == 0; },
                            10s));
    }
    ASSERT_GT(tls_port, 0);
    std::vector<std::string> args = {"--tls-ca", WinCert("ca.pem")};
    if (c.client_cert) args.insert(args.end(), {"--tls-cert", WinCert("client.pem"), "--tls-key", WinCert("client.key")});
    const int udp_port = StartSender(sender_dir, {"@@tls://localhost:" + std::to_string(tls_port)}, args, sender);
    ASSERT_GT(udp_port, 0);
    UdpPeer udp;
    udp.SendTo("<13>Dec 17 10:00:00 h app: secret text", static_cast<std::uint16_t>(udp_port));
    const std::string sender_log = sender_dir / "all.log";
    const std::string receiver_log = receiver_dir / "all.log";
    if (*c.sender_reason != '\0') {
      EXPECT_TRUE(WaitUntil([&] { return ReadFile(sender_log).find(c.sender_reason) != std::string::npos; }, 30s))
          << ReadFile(sender_log);
    }
    if (*c.receiver_reason != '\0') {
      EXPECT_TRUE(WaitUntil([&] { return ReadFile(receiver_log).find(c.receiver_reason) != std::string::npos; }, 30s))
          << ReadFile(receiver_log) << ReadFile(sender_log);
    }
    StopSender(*sender);
    EXPECT_EQ(ReadFile(receiver_log).find("secret"), std::string::npos) << ReadFile(receiver_log);
    EXPECT_EQ(receiver->Out().find("secret"), std::string::npos) << receiver->Out();
  }
}

TEST_F(TlsUnderWine, hvsyslogd_exe_stops_at_start_on_tls_it_cannot_use) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> reasons;
  };
  const std::string rule_port = "@@tls://localhost:6514";
  const Case cases[] = {
      {"a TLS listener",
       {"--tls", "127.0.0.1:0", "--tls-cert", WinCert("server.pem"), "--tls-key", WinCert("server.key"), "--tls-ca",
        WinCert("ca.pem")},
       {"TLS reception (--tls) is not available in the Windows build"}},
      {"an EC key",
       {"--tls-ca", WinCert("ca.pem"), "--tls-cert", WinCert("ec.pem"), "--tls-key", WinCert("ec.key")},
       {WinCert("ec.key"), "is not an RSA key"}},
      {"a key of another certificate",
       {"--tls-ca", WinCert("ca.pem"), "--tls-cert", WinCert("client.pem"), "--tls-key", WinCert("server.key")},
       {WinCert("server.key"), "does not match", WinCert("client.pem")}},
      {"a missing CA file", {"--tls-ca", WinCert("none.pem")}, {WinCert("none.pem"), "cannot be read"}},
      {"a CA file without a certificate", {"--tls-ca", WinCert("ca.key")}, {WinCert("ca.key"), "no PEM certificate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "syslog.conf", "*.*\t" + rule_port + "\r\n");
    std::vector<std::string> args = {"--udp", "127.0.0.1:0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = Wine("daemon/hvsyslogd.exe", args, dir.Path().string());
    EXPECT_EQ(run.exit_code, 9) << run.out << run.err;
    for (const std::string& reason : c.reasons)
      EXPECT_NE((run.out + run.err).find(reason), std::string::npos) << reason << "\n" << run.out << run.err;
  }
}

}  // namespace
}  // namespace hv::test
