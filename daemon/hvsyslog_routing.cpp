// Reception and routing: every received message is traced, de-duplicated,
// filtered to the loopback sender unless remote messages are accepted,
// renamed after its sender and run through the rules.
#include "daemon/hvsyslog.h"

#include "platform/console.h"

namespace hv {

namespace {

// A PID that cannot be read counts as -1, so that one odd tag never makes
// the comparison fail for the messages after it.
std::int32_t PidForComparison(const TIdSysLogMsgPart& part) {
  try {
    return part.PID();
  } catch (const EConvertError&) {
    return -1;
  }
}

}  // namespace

bool SameMessage(const TIdSysLogMessage* a, const TIdSysLogMessage* b) {
  if (a == nullptr || b == nullptr) return false;
  return a->Hostname() == b->Hostname() && a->Facility() == b->Facility() && a->Severity() == b->Severity() &&
         PidForComparison(a->Msg()) == PidForComparison(b->Msg()) && a->Msg().Text() == b->Msg().Text();
}

void THVSyslogDaemon::syslogdSyslog(TIdSysLogMessage& message, TIdSocketHandle& binding) {
  if (DebugMode) WriteDebug("Received, " + message.RawMessage());
  // The same text from another sender is news, not a repeat.
  if (SameMessage(&PrevSysLogMessage, &message) && prev_peer_ == binding.PeerIP()) {
    CountRepeat();
    return;
  }
  FlushRepeats();
  PrevSysLogMessage.Assign(message);
  prev_peer_.assign(binding.PeerIP());
  prev_routed_ = false;

  try {
    if (!IsLoopbackPeer(binding.PeerIP()) && !AcceptRemote) return;
    SysLogMessage.Assign(message);
    if (!MessageHostname || !message.HostnameInMessage()) {
      // Messages of the local socket come from this machine by definition.
      SysLogMessage.SetHostname(binding.PeerIP() == kLocalSocketPeer ? own_hostname_
                                                                     : ResolveHostName(binding.PeerIP()));
    }
    prev_logged_host_.assign(SysLogMessage.Hostname());
    prev_routed_ = true;
  } catch (const EIdSocketError&) {
    return;
  } catch (const std::exception& e) {
    LogInternal(e.what());
    return;
  }
  DispatchGuarded(&message.RawMessage());
}

void THVSyslogDaemon::DispatchGuarded(const std::string* received) {
  try {
    DispatchMessage(received);
  } catch (const EIdSocketError&) {
    // Socket errors (a forwarding target that cannot be reached) are dropped.
  } catch (const std::exception& e) {
    LogInternal(e.what());
  }
}

void THVSyslogDaemon::DispatchMessage() { DispatchMessage(nullptr); }

void THVSyslogDaemon::DispatchMessage(const std::string* received) {
  const std::size_t n = Rules.size();
  const std::uint8_t pri = SysLogMessage.Pri();
  for (std::size_t i = 0; i < n; ++i) {
    TSyslogConf& rule = *Rules[i];
    if (rule.MatchesSelector(pri)) PerformAction(rule, received);
  }
}

void THVSyslogDaemon::LogInternal(std::string_view text) {
  try {
    SysLogMessage.SetPri(46);
    SysLogMessage.SetHostname(own_hostname_);
    std::string content = own_tag_;
    content.append(text);
    SysLogMessage.Msg().SetText(content);
    DispatchMessage();
  } catch (const EIdSocketError&) {
  } catch (const std::exception& e) {
    // An error while reporting an error ends here, never in another report.
    try {
      ConsoleWriteStdOut(std::string(e.what()) + "\r\n");
    } catch (const std::exception&) {
    }
  }
}

void THVSyslogDaemon::TimerTimer() { LogInternal("-- MARK --"); }

}  // namespace hv
