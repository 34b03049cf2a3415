// The Windows build has no TLS yet: asking for a TLS context fails with a
// message that says so, so that the daemon refuses --tls at start-up
// instead of listening in plain text.
#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/tls.h"

namespace hv {
namespace {

TEST(TlsUnsupported, context_creation_says_this_build_has_no_tls) {
  try {
    TlsServerContext::Create({"cert.pem", "key.pem", "", {}});
    FAIL() << "a TLS context was made";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("TLS is not available in this build"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace hv
