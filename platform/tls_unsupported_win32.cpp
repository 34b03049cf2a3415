// TLS in the Windows build: not there yet (Schannel will fill the interface
// of platform/tls.h). The TLS options stop start-up with this message rather
// than letting a listener take plain text where TLS was asked for.
#include "platform/errors.h"
#include "platform/tls.h"

namespace hv {

namespace {
const char kNoTls[] = "TLS is not available in this build of hvsyslogd (the Windows build has no TLS yet)";
}  // namespace

std::unique_ptr<TlsServerContext> TlsServerContext::Create(const TlsServerSettings&) { throw Exception(kNoTls); }

std::unique_ptr<TlsClientContext> TlsClientContext::Create(const TlsClientSettings&) { throw Exception(kNoTls); }

}  // namespace hv
