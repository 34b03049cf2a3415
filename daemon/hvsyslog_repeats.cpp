// Repeats of the last message: the duplicate test drops them, and their
// number is routed as "last message repeated N times" with the PRI, host
// name and tag of the repeated message, when a different message arrives or
// 30 s after the first repeat, as the BSD syslog daemons do.
#include "daemon/hvsyslog.h"

namespace hv {

void THVSyslogDaemon::CountRepeat() {
  if (repeats_.Count()) RepeatTimer.SetEnabled(true);
}

void THVSyslogDaemon::FlushRepeats() {
  RepeatTimer.SetEnabled(false);
  const int count = repeats_.TakeCount();
  if (count == 0) return;
  try {
    SysLogMessage.SetPri(PrevSysLogMessage.Pri());
    SysLogMessage.SetHostname(repeats_.LoggedHost());
    SysLogMessage.Msg().SetText(repeats_.RepeatLine(PrevSysLogMessage.Msg().Text(), count));
  } catch (const std::exception& e) {
    LogInternal(e.what());
    return;
  }
  DispatchGuarded(nullptr);
}

}  // namespace hv
