// Internal to the platform layer: the system-specific parts of the UDP
// sockets (reading datagrams in batches, the receive buffer).
#pragma once

#include <asio/ip/udp.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace hv {

// Receive buffers for a number of datagrams, allocated once, filled by one
// system call where the system has one for that.
class DatagramBatch {
 public:
  DatagramBatch(std::size_t buffer_size, std::size_t capacity);
  ~DatagramBatch();
  DatagramBatch(const DatagramBatch&) = delete;
  DatagramBatch& operator=(const DatagramBatch&) = delete;

  // Reads the datagrams queued on the socket, at most the capacity, without
  // waiting. Their number: 0 with ec clear when none is queued, 0 with ec set
  // when the read failed.
  std::size_t Read(asio::ip::udp::socket& socket, std::error_code& ec);
#ifndef _WIN32
  // The same on any datagram socket of the system (the local socket).
  std::size_t ReadNative(int fd, std::error_code& ec);
#endif

  std::string_view Data(std::size_t i) const;
  // The datagram was longer than the buffer size; its data are cut.
  bool Truncated(std::size_t i) const;
  // Sender's address as the system gives it (see platform/socket_address.h).
  const void* PeerAddress(std::size_t i) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Raises a receiver's batch event (OnBatchBegin, OnBatchEnd) when one is set;
// whatever it raises is discarded, like the errors of one datagram.
inline void RaiseBatchEvent(const std::function<void()>& event) {
  if (!event) return;
  try {
    event();
  } catch (...) {
  }
}

// Raises the socket's receive buffer as far as the system allows, so that a
// burst waits in the kernel instead of being dropped. Never fails.
void EnlargeReceiveBuffer(asio::ip::udp::socket& socket);

}  // namespace hv
