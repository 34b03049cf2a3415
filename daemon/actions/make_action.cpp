// The one place where a rule's action text becomes an action.
#include "daemon/actions/kinds.h"
#include "daemon/hvsyslog_rules.h"
#include "daemon/tcp_forwarding.h"

namespace hv {

// Turns a rule's kind into the object that writes its messages, and chooses the wire format that
// both forwarding actions ask for. Only rfc5424 yields a format object here; a rule that names no
// format, or another one such as json, gets null.
std::unique_ptr<LineFormat> MakeForwardFormat(const TSyslogConf& rule) {
  if (rule.Format != LineFormatName::kRfc5424) return nullptr;
  return MakeLineFormat(LineFormatName::kRfc5424, /*escape_msg=*/false);
}

std::unique_ptr<Action> MakeAction(TSyslogConf& rule, THVSyslogDaemon& daemon) {
  switch (rule.Kind) {
    case akFile:
      return MakeFileAction(rule, daemon);
    case akConsole:
    case akStdOut:
      return MakeConsoleAction(rule, daemon);
    case akStdErr:
      return MakeStdErrAction(rule, daemon);
    case akForward:
      // TCP and UDP forwarding share one kind, so only the action text tells them apart.
      if (IsTcpForwardAction(rule.ActionText)) return MakeTcpForwardAction(rule, daemon);
      return MakeUdpForwardAction(rule, daemon);
    case akJetStream:
      return MakeJetStreamAction(rule, daemon);
    case akEventLog:
      return MakeEventLogAction(daemon);
    case akNetSend:
      return MakeMessengerAction(rule, daemon);
    case akStop:  // the walk reads it; it writes nothing
    case akNone:
      break;
  }
  // Callers must expect null from the file and JetStream factories as well.
  return nullptr;
}

}  // namespace hv
