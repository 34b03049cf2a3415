// Windows form of the UDP server's reading: one recvfrom per datagram on the
// socket in non-blocking mode, a datagram longer than the buffer seen in
// WSAEMSGSIZE, and a large receive buffer.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

#include "platform/udp_socket_io.h"

namespace hv {

struct DatagramBatch::Impl {
  std::size_t buffer_size;
  std::vector<char> storage;
  std::vector<std::size_t> lengths;
  std::vector<bool> truncated;
  std::vector<sockaddr_storage> peers;  // IPv4 or IPv6 senders
};

DatagramBatch::DatagramBatch(std::size_t buffer_size, std::size_t capacity) : impl_(std::make_unique<Impl>()) {
  Impl& b = *impl_;
  b.buffer_size = buffer_size;
  b.storage.resize(buffer_size * capacity + 1);  // +1: a zero buffer size still has an address
  b.lengths.resize(capacity);
  b.truncated.resize(capacity);
  b.peers.resize(capacity);
}

DatagramBatch::~DatagramBatch() = default;

std::size_t DatagramBatch::Read(asio::ip::udp::socket& socket, std::error_code& ec) {
  ec.clear();
  Impl& b = *impl_;
  // Winsock has no per-call "don't wait" flag: the socket itself is made
  // non-blocking once.
  if (!socket.non_blocking()) {
    socket.non_blocking(true, ec);
    if (ec) return 0;
  }
  std::size_t count = 0;
  while (count < b.lengths.size()) {
    sockaddr_storage& peer = b.peers[count];
    int peer_length = sizeof peer;
    char* buffer = b.storage.data() + count * b.buffer_size;
    const int n = ::recvfrom(socket.native_handle(), buffer, static_cast<int>(b.buffer_size), 0,
                             reinterpret_cast<sockaddr*>(&peer), &peer_length);
    if (n >= 0) {
      b.lengths[count] = static_cast<std::size_t>(n);
      b.truncated[count] = false;
      ++count;
      continue;
    }
    const int error = ::WSAGetLastError();
    if (error == WSAEMSGSIZE) {
      // The buffer holds the datagram's first bytes; the rest is gone.
      b.lengths[count] = b.buffer_size;
      b.truncated[count] = true;
      ++count;
      continue;
    }
    // An ICMP "port unreachable" for an earlier datagram sent from this
    // socket; it says nothing about the datagrams waiting here.
    if (error == WSAECONNRESET) continue;
    if (error != WSAEWOULDBLOCK && count == 0) ec.assign(error, std::system_category());
    break;
  }
  return count;
}

std::string_view DatagramBatch::Data(std::size_t i) const {
  return {impl_->storage.data() + i * impl_->buffer_size, impl_->lengths[i]};
}

bool DatagramBatch::Truncated(std::size_t i) const { return impl_->truncated[i]; }

const void* DatagramBatch::PeerAddress(std::size_t i) const { return &impl_->peers[i]; }

void EnlargeReceiveBuffer(asio::ip::udp::socket& socket) {
  std::error_code ignored;
  socket.set_option(asio::socket_base::receive_buffer_size(8 << 20), ignored);
}

}  // namespace hv
