// TLS and sign-in of a libnats connection.
#include "platform/nats_options_posix.h"

namespace hv {

// Puts TLS and sign-in settings on a libnats options object, which has to happen before the
// connect that uses it. Empty fields are skipped, and the CA and certificate files count only when
// tls is set. The first refused step ends the work with its label, the status text and the
// library's last error; steps done before it stay applied, so the caller gives the options up.
std::string ApplyNatsSignIn(natsOptions* options, const NatsSignIn& sign_in) {
  auto failed = [](const char* what, natsStatus status) {
    std::string text = std::string(what) + ": " + natsStatus_GetText(status);
    const char* last = nats_GetLastError(nullptr);
    if (last != nullptr && *last != '\0') text += ": " + std::string(last);
    return text;
  };
  natsStatus s = NATS_OK;
  if (sign_in.tls) {
    if ((s = natsOptions_SetSecure(options, true)) != NATS_OK) return failed("TLS", s);
    if (!sign_in.ca_file.empty() &&
        (s = natsOptions_LoadCATrustedCertificates(options, sign_in.ca_file.c_str())) != NATS_OK)
      return failed("TLS CA file", s);
    if (!sign_in.cert_file.empty() &&
        (s = natsOptions_LoadCertificatesChain(options, sign_in.cert_file.c_str(), sign_in.key_file.c_str())) !=
            NATS_OK)
      return failed("TLS certificate", s);
  }
  if (!sign_in.user.empty() &&
      (s = natsOptions_SetUserInfo(options, sign_in.user.c_str(), sign_in.password.c_str())) != NATS_OK)
    return failed("user", s);
  if (!sign_in.token.empty() && (s = natsOptions_SetToken(options, sign_in.token.c_str())) != NATS_OK)
    return failed("token", s);
  // One file holds both the user's JWT and its seed, hence no separate seed file.
  if (!sign_in.creds_file.empty() &&
      (s = natsOptions_SetUserCredentialsFromFiles(options, sign_in.creds_file.c_str(), nullptr)) != NATS_OK)
    return failed("credentials", s);
  return {};
}

}  // namespace hv
