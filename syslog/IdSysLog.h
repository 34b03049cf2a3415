// The syslog sender: one message as one UDP datagram to a syslog host.
#pragma once

#include "platform/event_loop.h"
#include "platform/udp_client.h"
#include "syslog/IdSysLogMessage.h"

namespace hv {

class TIdSysLog : public TIdUDPClient {
 public:
  // Port 514.
  explicit TIdSysLog(EventLoop& loop = MainLoop());

  // Sends the message's wire text (at most 1024 bytes) to Host and Port. With
  // refresh the message's TimeStamp becomes the current local time first.
  // Errors reach the caller, the message already changed.
  void SendLogMessage(TIdSysLogMessage& message, bool refresh);
};

}  // namespace hv
