// The --nats-in option: nats://HOST:PORT[,HOST:PORT...]/STREAM/CONSUMER
// ("nats+tls://" for TLS).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hv {

struct NatsInSpec {
  std::vector<std::string> servers;  // "nats://HOST:PORT" ("tls://" with tls), in the order given
  bool tls = false;
  std::string stream;
  std::string consumer;  // the durable consumer's name

  // "nats:STREAM/CONSUMER": its name among the counters and in reports.
  std::string Name() const { return "nats:" + stream + "/" + consumer; }
};

// Raises Exception naming the option and the value at fault.
NatsInSpec ParseNatsInOption(std::string_view value);

}  // namespace hv
