// The Windows build has no TLS yet: asking for a TLS context fails with a
// message that says so, so that the daemon refuses --tls and @@tls:// rules
// at start-up instead of listening or sending in plain text.
#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/tls.h"

namespace hv {
namespace {

template <typename Create>
void ExpectNoTls(Create create, const char* what) {
  try {
    create();
    FAIL() << what << " was made";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("TLS is not available in this build"), std::string::npos) << e.what();
  }
}

TEST(TlsUnsupported, context_creation_says_this_build_has_no_tls) {
  ExpectNoTls([] { TlsServerContext::Create({"cert.pem", "key.pem", "", {}}); }, "a TLS server context");
  ExpectNoTls([] { TlsClientContext::Create({"", "", "ca.pem"}); }, "a TLS client context");
}

}  // namespace
}  // namespace hv
