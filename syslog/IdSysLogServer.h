// The syslog receiver: a UDP server that turns every datagram into a syslog
// message and raises OnSyslog with it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/event_loop.h"
#include "platform/udp_server.h"
#include "syslog/IdSysLogMessage.h"

namespace hv {

// The sender address text of messages from the local datagram socket: never
// an IP address, so it cannot be mistaken for one.
inline constexpr std::string_view kLocalSocketPeer = "local";

// Senders that count as this machine for the local-only filter: the IPv4
// and IPv6 loopback addresses and the local socket.
inline bool IsLoopbackPeer(std::string_view peer) {
  return peer == "127.0.0.1" || peer == "::1" || peer == kLocalSocketPeer;
}

class TIdSyslogServer : public TIdUDPServer {
 public:
  // The message belongs to the server and is valid only while the handler
  // runs; a handler copies what it keeps (TIdSysLogMessage::Assign).
  using TOnSyslogEvent =
      std::function<void(TIdSyslogServer& sender, TIdSysLogMessage& message, TIdSocketHandle& binding)>;

  // DefaultPort 514.
  explicit TIdSyslogServer(EventLoop& loop = MainLoop());
  ~TIdSyslogServer() override;

  TOnSyslogEvent OnSyslog;

  // The largest message read whole (1024 unless set); a longer one is cut
  // and its message tells so (TIdSysLogMessage::ReadCut).
  std::size_t MaxMessageLength() const { return message_.MaxLength(); }
  void SetMaxMessageLength(std::size_t value) { message_.SetMaxLength(value); }

  // One datagram: OnUDPRead, then a fresh message read from the datagram's
  // first MaxMessageLength bytes as sent by binding.PeerIP(), then
  // NotifySyslog. Every datagram gives exactly one notification, whatever
  // its content.
  void HandleDatagram(std::string_view data, TIdSocketHandle& binding);
  // Raises OnSyslog when a handler is set.
  void NotifySyslog(TIdSysLogMessage& message, TIdSocketHandle& binding);

 protected:
  void DoUDPRead(std::string_view data, TIdSocketHandle& binding) override;

 private:
  TIdSysLogMessage message_{std::string()};
};

}  // namespace hv
