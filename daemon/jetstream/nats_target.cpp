// Reading a nats:// action and making subject tokens of message values.
#include "daemon/jetstream/nats_target.h"

#include "util/HostPort.h"
#include "util/StrToInt.h"

namespace hv {

namespace {

// Splits an action into servers, a connection key and a subject template, and turns property
// values into subject tokens. A problem ends the parsing with its text in `error` and the other
// fields filled only so far, so `error` has to be looked at first. The subject is checked once,
// with a placeholder for each property; that check holds for the finished subject as long as the
// values go through AppendSubjectToken.
constexpr std::string_view kPlain = "nats://";
constexpr std::string_view kTls = "nats+tls://";
constexpr int kDefaultPort = 4222;

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A subject's fixed text: tokens of printable bytes other than blanks,
// separated by single dots; no wildcard (one publishes to one subject).
std::string SubjectTextError(std::string_view subject) {
  // Has to come first: front() and back() are undefined on an empty view.
  if (subject.empty()) return "names no subject after the servers";
  if (subject.front() == '.' || subject.back() == '.' || subject.find("..") != std::string_view::npos)
    return "has an empty token in its subject";
  for (char c : subject) {
    // Where char is signed, bytes from 128 up would be negative and be refused as control bytes;
    // the cast lets UTF-8 text pass.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 127) return "has a blank or control byte in its subject";
    if (c == '*' || c == '>') return "has a wildcard in its subject (a rule publishes to one subject)";
  }
  return {};
}

}  // namespace

bool IsNatsAction(std::string_view action) { return StartsWith(action, kPlain) || StartsWith(action, kTls); }

NatsTarget ParseNatsAction(std::string_view action) {
  NatsTarget target;
  target.tls = StartsWith(action, kTls);
  // Expects an action that IsNatsAction accepts, since the scheme's length is cut off without a
  // look at the text.
  std::string_view rest = action.substr(target.tls ? kTls.size() : kPlain.size());
  const std::size_t slash = rest.find('/');
  target.connection_key = std::string(action.substr(0, action.size() - rest.size() + std::min(slash, rest.size())));
  const std::string_view servers = rest.substr(0, slash);
  const std::string_view subject = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  std::size_t begin = 0;
  // With <= a list that is empty or ends in a comma gets one more pass, on an empty piece, instead
  // of ending unnoticed.
  while (begin <= servers.size()) {
    std::size_t comma = servers.find(',', begin);
    if (comma == std::string_view::npos) comma = servers.size();
    const HostPortText split = SplitHostPort(servers.substr(begin, comma - begin));
    if (split.host.empty()) {
      target.error = "names an empty server";
      return target;
    }
    const std::optional<std::int32_t> port = split.port.empty() ? kDefaultPort : StrToIntOpt(split.port);
    if (!port || *port < 1 || *port > 65535) {
      target.error = "names a port outside 1..65535";
      return target;
    }
    target.servers.push_back(std::string(target.tls ? "tls://" : "nats://") + JoinHostPort(split.host, *port));
    begin = comma + 1;
  }
  // Each property stands for one whole token, so the fixed text is checked
  // with a stand-in token in its place.
  target.subject = PathTemplate::Parse(subject);
  if (!target.subject.Error().empty()) {
    target.error = target.subject.Error();
    return target;
  }
  // "logs.%HOSTNAME%" is checked as "logs.x".
  std::string fixed;
  std::size_t i = 0;
  while (i < subject.size()) {
    const std::size_t open = subject.find('%', i);
    const std::size_t close = open == std::string_view::npos ? open : subject.find('%', open + 1);
    if (close == std::string_view::npos) {
      fixed.append(subject.substr(i));
      break;
    }
    fixed.append(subject.substr(i, open - i));
    fixed += 'x';
    i = close + 1;
  }
  target.error = SubjectTextError(fixed);
  return target;
}

void AppendSubjectToken(std::string& out, std::string_view value) {
  if (value.empty()) {
    out += '-';
    return;
  }
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // A dot kept from the value would split it into two tokens: "a.b c" becomes "a_b_c".
    out += byte <= ' ' || byte == 127 || c == '.' || c == '*' || c == '>' ? '_' : c;
  }
}

}  // namespace hv
