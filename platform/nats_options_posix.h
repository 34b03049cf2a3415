// The libnats connection options both NATS clients share: TLS and sign-in.
// Linux only (it names libnats' own types).
#pragma once

#include <nats/nats.h>

#include <string>

#include "platform/nats_sign_in.h"

namespace hv {

// Applies TLS and sign-in to `options`; the reason when one cannot be used
// (an unreadable CA file, a bad credentials file), else empty. Never names
// a secret.
std::string ApplyNatsSignIn(natsOptions* options, const NatsSignIn& sign_in);

}  // namespace hv
