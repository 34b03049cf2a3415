// The syslog receiver: one decoded message per datagram, handed to OnSyslog
// on the event loop's thread.
#include "syslog/IdSysLogServer.h"

#include "platform/resolver.h"

namespace hv {

TIdSyslogServer::TIdSyslogServer(EventLoop& loop) : TIdUDPServer(loop) { SetDefaultPort(514); }

// Closes the sockets while this object is still whole.
TIdSyslogServer::~TIdSyslogServer() { SetActive(false); }

void TIdSyslogServer::DoUDPRead(std::string_view data, TIdSocketHandle& binding) {
  HandleDatagram(data, binding);
}

void TIdSyslogServer::HandleDatagram(std::string_view data, TIdSocketHandle& binding) {
  TIdUDPServer::DoUDPRead(data, binding);
  // A fresh message per datagram, on the stack: no state of the previous
  // datagram can leak into it, and it is gone when the handler returns, also
  // when the handler raises. The cached local address spares the resolver a
  // call per datagram.
  TIdSysLogMessage message(LocalHostAddressCached());
  message.ReadFromStream(data, data.size(), binding.PeerIP());
  NotifySyslog(message, binding);
}

void TIdSyslogServer::NotifySyslog(TIdSysLogMessage& message, TIdSocketHandle& binding) {
  if (OnSyslog) OnSyslog(*this, message, binding);
}

}  // namespace hv
