// A UDP client that sends each text as one datagram to Host and Port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/event_loop.h"

namespace hv {

class TIdUDPClient {
 public:
  explicit TIdUDPClient(EventLoop& loop = MainLoop());
  virtual ~TIdUDPClient();
  TIdUDPClient(const TIdUDPClient&) = delete;
  TIdUDPClient& operator=(const TIdUDPClient&) = delete;

  // A host name, a dotted IPv4 address, an IPv6 address (bare or in
  // brackets) or "localhost"; resolved at every send.
  const std::string& Host() const { return host_; }
  void SetHost(std::string value) { host_ = std::move(value); }
  std::uint16_t Port() const { return port_; }
  void SetPort(std::uint16_t value) { port_ = value; }

  // Without it the system refuses to send to a broadcast address.
  bool BroadcastEnabled() const { return broadcast_enabled_; }
  void SetBroadcastEnabled(bool value);

  // True while the socket is open; false closes it and the next send opens a
  // new one. The socket is never bound by us: the system picks the local port.
  bool Active() const;
  void SetActive(bool value);

  // Sends all bytes as one datagram. Raises EIdSocketError when Host cannot be
  // resolved (nothing is sent) or the system fails, EIdPackageSizeTooBig when
  // the datagram is too large, EIdNotAllBytesSent when fewer bytes went out.
  void Send(std::string_view bytes);
  // Sends each text as one datagram, in order, to Host and Port resolved once
  // for them all, with as few system calls as the system allows. Raises as
  // Send does for the first datagram that fails; the ones before it are sent,
  // the ones after it are not. sent_count, when given, gets how many went
  // out, also when it raises.
  void SendAll(const std::string_view* datagrams, std::size_t count, std::size_t* sent_count = nullptr);

 private:
  void Open();
  void Open(bool ipv6);
  struct Destination;
  Destination Resolve();

  struct Socket;
  EventLoop& loop_;
  std::string host_;
  std::uint16_t port_ = 0;
  bool broadcast_enabled_ = false;
  std::unique_ptr<Socket> socket_;
};

}  // namespace hv
