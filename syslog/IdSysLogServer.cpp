// The syslog receiver: one decoded message per datagram, handed to OnSyslog
// on the event loop's thread.
#include "syslog/IdSysLogServer.h"

#include "platform/errors.h"
#include "platform/resolver.h"

namespace hv {

TIdSyslogServer::TIdSyslogServer(EventLoop& loop) : TIdUDPServer(loop) { SetDefaultPort(514); }

// Closes the sockets while this object is still whole.
TIdSyslogServer::~TIdSyslogServer() { SetActive(false); }

void TIdSyslogServer::DoUDPRead(std::string_view data, TIdSocketHandle& binding) { HandleDatagram(data, binding); }

void TIdSyslogServer::HandleDatagram(std::string_view data, TIdSocketHandle& binding) {
  if (OnUDPRead) OnUDPRead(*this, data, binding);
  // Every datagram starts from the state of a new message; the one object
  // is reused so that its texts keep their storage from datagram to datagram.
  message_.Reset(InitialHostname());
  message_.ReadFromStream(data, data.size(), binding.PeerIP());
  NotifySyslog(message_, binding);
}

// The local address a new message starts with, asked once. Reading the
// datagram always replaces it (by the header's host name or the sender's
// address), so a host whose own name does not resolve starts messages with
// an empty name instead of failing, and so losing, every datagram.
const std::string& TIdSyslogServer::InitialHostname() {
  if (!initial_hostname_known_) {
    try {
      initial_hostname_ = LocalHostAddressCached();
    } catch (const EIdSocketError&) {
      initial_hostname_.clear();
    }
    initial_hostname_known_ = true;
  }
  return initial_hostname_;
}

void TIdSyslogServer::NotifySyslog(TIdSysLogMessage& message, TIdSocketHandle& binding) {
  if (OnSyslog) OnSyslog(*this, message, binding);
}

}  // namespace hv
