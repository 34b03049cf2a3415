// A plain UDP socket on the loopback address for tests: receives what the
// programs send and sends datagrams to them, from a chosen source address.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace hv::test {

struct Datagram {
  std::string data;
  std::string peer_ip;
  std::uint16_t peer_port = 0;
};

class UdpPeer {
 public:
  // Binds ip:port; port 0 lets the system choose.
  explicit UdpPeer(std::uint16_t port = 0, const std::string& ip = "127.0.0.1");
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  std::uint16_t Port() const { return port_; }
  // The next datagram, or nothing when none arrives in time.
  std::optional<Datagram> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  void SendTo(const std::string& data, std::uint16_t port, const std::string& ip = "127.0.0.1");

 private:
  std::intptr_t socket_ = -1;  // the system's socket
  std::uint16_t port_ = 0;
};

// A UDP port on 127.0.0.1 that was free a moment ago.
std::uint16_t FreeUdpPort();

}  // namespace hv::test
