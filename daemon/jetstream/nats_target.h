// The action of a JetStream rule, "nats://HOST:PORT[,HOST:PORT...]/SUBJECT"
// ("nats+tls://" for TLS), read once when the rule is read. The subject may
// name message properties ("logs.%HOSTNAME%"); each value becomes one valid
// subject token.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "daemon/path_template.h"

namespace hv {

// True for an action text that begins with a NATS scheme.
bool IsNatsAction(std::string_view action);

struct NatsTarget {
  // The servers as the NATS client takes them: "nats://HOST:PORT" or
  // "tls://HOST:PORT" (port 4222 when none is named).
  std::vector<std::string> servers;
  bool tls = false;
  // The text before the subject: the rules that share it share one
  // connection and one queue.
  std::string connection_key;
  PathTemplate subject;
  // Why the action names no usable target; empty when it names one.
  std::string error;
};

NatsTarget ParseNatsAction(std::string_view action);

// Appends a value as one subject token: '.', '*', '>', blanks, control
// bytes and DEL become '_'; an empty value becomes "-".
void AppendSubjectToken(std::string& out, std::string_view value);

}  // namespace hv
