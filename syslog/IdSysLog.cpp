// The syslog sender: encodes a message and sends it as one datagram.
#include "syslog/IdSysLog.h"

#include "platform/datetime.h"

namespace hv {

TIdSysLog::TIdSysLog(EventLoop& loop) : TIdUDPClient(loop) { SetPort(514); }

void TIdSysLog::SendLogMessage(TIdSysLogMessage& message, bool refresh) {
  if (refresh) message.SetTimeStamp(NowLocal());
  Send(message.EncodeMessage());
}

}  // namespace hv
