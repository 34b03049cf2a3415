// The Windows build's TLS contexts refuse what they cannot carry, with a
// message that names it: a TLS listener (the daemon then stops rather than
// listen in plain text), a client with nothing to check the server against,
// a file that is not there. Forwarding itself is tested against a real
// server in the end-to-end tests under Wine.
#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/tls.h"

namespace hv {
namespace {

template <typename Create>
std::string Refusal(Create create) {
  try {
    create();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(made)";
}

TEST(TlsSchannel, refuses_what_it_cannot_carry_naming_it) {
  EXPECT_NE(Refusal([] { TlsServerContext::Create({"cert.pem", "key.pem", "", {}}); })
                .find("TLS reception (--tls) is not available in the Windows build"),
            std::string::npos);
  EXPECT_NE(Refusal([] { TlsClientContext::Create({"", "", "", {}}); }).find("--tls-ca"), std::string::npos);
  EXPECT_NE(Refusal([] { TlsClientContext::Create({"", "", "no-such-ca.pem", {}}); })
                .find("TLS CA file \"no-such-ca.pem\" cannot be read"),
            std::string::npos);
  EXPECT_NE(Refusal([] { TlsClientContext::Create({"client.pem", "", "no-such-ca.pem", {}}); }).find("--tls-key"),
            std::string::npos);
}

}  // namespace
}  // namespace hv
