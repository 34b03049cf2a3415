// The syslog receiver: one decoded message per datagram, handed to OnSyslog
// on the event loop's thread.
#include "syslog/IdSysLogServer.h"

namespace hv {

TIdSyslogServer::TIdSyslogServer(EventLoop& loop) : TIdUDPServer(loop) { SetDefaultPort(514); }

// Closes the sockets while this object is still whole.
TIdSyslogServer::~TIdSyslogServer() { SetActive(false); }

void TIdSyslogServer::DoUDPRead(std::string_view data, TIdSocketHandle& binding) { HandleDatagram(data, binding); }

void TIdSyslogServer::HandleDatagram(std::string_view data, TIdSocketHandle& binding) {
  if (OnUDPRead) OnUDPRead(*this, data, binding);
  // Every datagram starts from the state of a new message; the one object
  // is reused so that its texts keep their storage from datagram to datagram.
  // Reading always sets the host name (the header's or the sender's address),
  // so the reset gives it none.
  message_.Reset({});
  message_.ReadFromStream(data, data.size(), binding.PeerIP());
  ReceiveCounts& counts = binding.Counts;
  ++counts.messages;
  counts.bytes += data.size();
  counts.malformed += message_.PriRead() ? 0 : 1;
  counts.cut += message_.ReadCut() ? 1 : 0;
  NotifySyslog(message_, binding);
}

void TIdSyslogServer::NotifySyslog(TIdSysLogMessage& message, TIdSocketHandle& binding) {
  if (OnSyslog) OnSyslog(*this, message, binding);
}

}  // namespace hv
