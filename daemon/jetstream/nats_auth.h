// --nats-auth FILE: how the nats:// rules and --nats-in sign in. The file, readable by its
// owner alone, holds lines "KEY VALUE": "user NAME" with "password SECRET",
// or "token SECRET", or "creds PATH" (a NATS credentials file). Blank lines
// and lines beginning with '#' are skipped. Secrets never reach a message.
#pragma once

#include <string>

#include "platform/nats_sign_in.h"

namespace hv {

// Reads the file into the settings' user, password, token and creds_file.
// Raises Exception naming the file (never a value) when it cannot be read,
// when others may read it, or when its lines are not one of these forms.
void ReadNatsAuth(const std::string& path, NatsSignIn& settings);

}  // namespace hv
