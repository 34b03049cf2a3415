// Reading --nats-in's value.
#include "daemon/nats_in/nats_in_option.h"

#include <optional>

#include "platform/errors.h"
#include "util/HostPort.h"
#include "util/StrToInt.h"

namespace hv {

namespace {

// A stream or consumer name as JetStream takes it: printable ASCII without
// blanks, '.', '*', '>' or path separators, at most 64 bytes here.
bool IsJetStreamName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  // Where char is signed, bytes above 127 are negative and fall under c <= 32; where it is
  // unsigned, c >= 127 refuses them.
  for (char c : name)
    if (c <= 32 || c >= 127 || c == '.' || c == '*' || c == '>' || c == '/' || c == '\\') return false;
  return true;
}

}  // namespace

NatsInSpec ParseNatsInOption(std::string_view value) {
  const std::string quoted = "--nats-in \"" + std::string(value) + "\"";
  constexpr std::string_view kScheme = "nats://";
  constexpr std::string_view kTlsScheme = "nats+tls://";
  const bool tls = value.substr(0, kTlsScheme.size()) == kTlsScheme;
  if (!tls && value.substr(0, kScheme.size()) != kScheme)
    throw Exception("Invalid " + quoted + ": expected nats://HOST:PORT[,HOST:PORT...]/STREAM/CONSUMER");
  std::string_view rest = value.substr(tls ? kTlsScheme.size() : kScheme.size());
  const std::size_t slash = rest.find('/');
  // A missing first slash makes this npos too, so the one test below covers both.
  const std::size_t second = slash == std::string_view::npos ? slash : rest.find('/', slash + 1);
  if (second == std::string_view::npos)
    throw Exception("Invalid " + quoted + ": expected nats://HOST:PORT[,HOST:PORT...]/STREAM/CONSUMER");
  NatsInSpec spec;
  spec.tls = tls;
  spec.stream = std::string(rest.substr(slash + 1, second - slash - 1));
  // Takes everything after the second slash, so a third slash lands in the consumer name and is
  // refused below.
  spec.consumer = std::string(rest.substr(second + 1));
  if (!IsJetStreamName(spec.stream) || !IsJetStreamName(spec.consumer))
    throw Exception("Invalid " + quoted +
                    ": a stream or consumer name is 1 to 64 printable characters without blanks, '.', '*', '>' "
                    "or '/'");
  std::string_view servers = rest.substr(0, slash);
  // Runs at least once and also checks what follows a trailing comma, instead of ignoring it.
  while (true) {
    const std::size_t comma = servers.find(',');
    const std::string_view server = servers.substr(0, comma);
    const HostPortText split = SplitHostPort(server);
    const std::optional<std::int32_t> port = StrToIntOpt(split.port);
    // The digits test refuses signs and blanks whatever StrToIntOpt accepts. The range must hold
    // before the cast to 16 bits below, where 65536 would become 0.
    if (split.host.empty() || split.port.empty() || split.port.find_first_not_of("0123456789") != std::string::npos ||
        !port || *port < 1 || *port > 65535)
      throw Exception("Invalid " + quoted + ": \"" + std::string(server) +
                      "\" is not HOST:PORT with a port from 1 to 65535");
    spec.servers.push_back((tls ? "tls://" : "nats://") + JoinHostPort(split.host, static_cast<std::uint16_t>(*port)));
    if (comma == std::string_view::npos) break;
    servers.remove_prefix(comma + 1);
  }
  return spec;
}

}  // namespace hv
