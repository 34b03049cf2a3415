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
  // Cheapest and most telling first: the PRI, then the text (which nearly
  // always differs), the host name; the PID is read only for a message that
  // matches in all the rest.
  return a->Pri() == b->Pri() && a->Msg().Text() == b->Msg().Text() && a->Hostname() == b->Hostname() &&
         PidForComparison(a->Msg()) == PidForComparison(b->Msg());
}

void THVSyslogDaemon::syslogdSyslog(TIdSysLogMessage& message, TIdSocketHandle& binding) {
  // Reports queued while this message is handled (debug.log, failed actions)
  // go out once it has been routed, never in the middle of its walk.
  struct SendReportsAtEnd {
    THVSyslogDaemon& daemon;
    ~SendReportsAtEnd() { daemon.SendPendingReports(); }
  } send_reports{*this};

  if (DebugMode) WriteDebug("Received, " + message.RawMessage());
  // Counted before the repeat test, so that every refused message counts.
  // With --allow the listeners have dropped every sender it does not take.
  const bool refused =
      Settings.allowed_senders.Empty() && !AcceptRemote && !IsLoopbackPeer(binding.PeerIP());
  if (refused) RefuseRemote(binding.PeerIP());
  // Before the repeat test and any name look-up, so that a flood costs little.
  else if (Settings.rate_limit.burst != 0 && RateLimited(binding.PeerIP()))
    return;
  // The same text from another sender is news, not a repeat.
  if (SameMessage(&PrevSysLogMessage, &message) && repeats_.Peer() == binding.PeerIP()) {
    CountRepeat();
    return;
  }
  FlushRepeats();
  // PrevSysLogMessage takes the message's texts once it has been handled
  // (the receiver reads the next datagram into a reset message): a copy
  // less per message. Nothing reads PrevSysLogMessage while it is routed.
  struct KeepAsPrevious {
    TIdSysLogMessage& previous;
    TIdSysLogMessage& message;
    ~KeepAsPrevious() { previous.TakeFrom(message); }
  } keep_as_previous{PrevSysLogMessage, message};
  repeats_.Start(binding.PeerIP());

  if (refused) return;
  repeats_.SetRouted();
  if (MessageHostname && message.HostnameInMessage()) {
    repeats_.SetLoggedHost(message.Hostname());
    RouteReceived(message, message.RawMessage(), message.Hostname());
    return;
  }
  if (binding.PeerIP() == kLocalSocketPeer) {
    // Messages of the local socket come from this machine by definition.
    repeats_.SetLoggedHost(own_hostname_);
    RouteReceived(message, message.RawMessage(), own_hostname_);
    return;
  }
  AcceptReceived(message, binding.PeerIP());
}

void THVSyslogDaemon::RouteReceived(const TIdSysLogMessage& message, const std::string& raw,
                                    const std::string& hostname) {
  try {
    SysLogMessage.AssignWithHostname(message, hostname);
  } catch (const EIdSocketError&) {
    return;
  } catch (const std::exception& e) {
    LogInternal(e.what());
    return;
  }
  DispatchGuarded(&message, &raw);
}

void THVSyslogDaemon::DispatchGuarded(const TIdSysLogMessage* source, const std::string* received) {
  try {
    DispatchMessage(source, received);
  } catch (const EIdSocketError&) {
    // A sender whose name cannot be found is dropped.
  } catch (const std::exception& e) {
    LogInternal(e.what());
  }
  // A message may be routed after its sender's name arrived, outside any
  // reception: the reports of its walk go out right after it.
  SendPendingReports();
}

void THVSyslogDaemon::DispatchMessage() { DispatchMessage(nullptr, nullptr); }

void THVSyslogDaemon::DispatchMessage(const TIdSysLogMessage* source, const std::string* received) {
  const MessageRecord record(SysLogMessage, source, received, NowUnixMilliseconds());
  if (http_view_) http_view_->Take(record);
  const std::size_t n = Rules.size();
  // The rules before the first matching stop rule are below it in the file.
  for (std::size_t i = StopRuleList.FirstToWalk(Rules, record); i < n; ++i) {
    TSyslogConf& rule = *Rules[i];
    if (rule.Output && rule.Matches(record) && &rule != reports_.Reported()) {
      ++rule.Counts.matched;
      PerformActionChecked(rule, record);
    }
  }
}

void THVSyslogDaemon::PerformActionChecked(TSyslogConf& rule, const MessageRecord& record) {
  try {
    rule.Output->Write(record);
  } catch (const EFileWriteError& e) {
    ActionFailed(rule, e.what(), e.LostLines());
    return;
  } catch (const ETargetUnresolved& e) {
    ActionFailed(rule, e.what(), 0);
    return;
  } catch (const std::exception& e) {
    ActionFailed(rule, e.what(), 1);
    return;
  }
  // A held line has not been written yet: the flush records its outcome.
  if (batch_.IsOpen() && rule.Output->HeldInBatch()) return;
  ++rule.Counts.written;
  if (rule.Health.Failing()) ActionSucceeded(rule);
}

void THVSyslogDaemon::ActionFailed(TSyslogConf& rule, std::string_view error, std::uint64_t lost) {
  ++rule.Counts.failed;
  rule.Counts.lost += lost;
  reports_.NoteFailure();
  if (std::optional<std::string> report = rule.Health.Failed(rule.ActionText, error, lost, ReportClock()))
    reports_.Queue(&rule, std::move(*report));
}

void THVSyslogDaemon::ActionSucceeded(TSyslogConf& rule) {
  if (std::optional<std::string> report = rule.Health.Succeeded(rule.ActionText, ReportClock()))
    reports_.Queue(nullptr, std::move(*report));
}

void THVSyslogDaemon::SendQueuedReports() {
  // Failures met while reports go out are counted by the rules' health and
  // queue at most one report per rule and minute, so the loop ends.
  if (batch_.IsOpen()) {
    // Reports are written at once, so that a report that fails again is
    // seen to fail and ends on standard output: the lines held so far go
    // first (the flush sends the reports), and the rest of the batch is
    // held again.
    FlushOutputs();
    BeginOutputBatch();
    return;
  }
  reports_.SendAll([this](std::string_view text) { LogInternal(text); });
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

void THVSyslogDaemon::TimerTimer() {
  FlushOutputs();  // the lines held so far come before the mark
  LogInternal("-- MARK --");
  SendPendingReports();
}

}  // namespace hv
