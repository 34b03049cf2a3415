// Repeats of the last message: the duplicate test drops them, and their
// number is routed as "last message repeated N times" with the PRI, host
// name and tag of the repeated message, when a different message arrives or
// 30 s after the first repeat, as the BSD syslog daemons do. The count
// always follows its message: while that message waits for its sender's
// name, the count waits with it.
#include "daemon/hvsyslog.h"

namespace hv {

void THVSyslogDaemon::CountRepeat() {
  if (repeats_.Count()) RepeatTimer.SetEnabled(true);
}

void THVSyslogDaemon::FlushRepeats() {
  RepeatTimer.SetEnabled(false);
  const int count = repeats_.TakeCount();
  if (count == 0) return;
  // While the repeated message waits for its sender's name, its count waits
  // behind it and is routed after it, under the name it gets.
  if (repeats_.Waiting()) {
    if (NameWaits::Message* repeated = name_waits_.LastWaiting(repeats_.Peer())) {
      repeated->repeats_after += count;
      return;
    }
  }
  RouteRepeats(PrevSysLogMessage, repeats_.LoggedHost(), count);
}

void THVSyslogDaemon::RouteRepeats(const TIdSysLogMessage& repeated, const std::string& hostname, int count) {
  try {
    SysLogMessage.SetPri(repeated.Pri());
    SysLogMessage.SetHostname(hostname);
    SysLogMessage.Msg().SetText(repeats_.RepeatLine(repeated.Msg().Text(), count));
  } catch (const std::exception& e) {
    LogInternal(e.what());
    return;
  }
  DispatchGuarded(nullptr, nullptr);
}

}  // namespace hv
