// How a NATS connection is secured and signed in, the same for the
// JetStream publisher (nats:// rules) and the pull consumer (--nats-in).
#pragma once

#include <string>

namespace hv {

struct NatsSignIn {
  bool tls = false;
  std::string ca_file;    // with tls: the CAs the server's certificate must chain to
  std::string cert_file;  // with tls: a client certificate, optional
  std::string key_file;
  // At most one way of signing in: user and password, a token, or a NATS
  // credentials file (JWT and seed).
  std::string user;
  std::string password;
  std::string token;
  std::string creds_file;
};

}  // namespace hv
