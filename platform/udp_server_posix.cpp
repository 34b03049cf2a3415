// POSIX form of the UDP server's reading: datagrams in batches with
// recvmmsg, truncation seen in MSG_TRUNC, and a large receive buffer.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

#include "platform/udp_socket_io.h"

namespace hv {

struct DatagramBatch::Impl {
  std::size_t buffer_size;
  std::vector<char> storage;
  std::vector<mmsghdr> headers;
  std::vector<iovec> vectors;
  std::vector<sockaddr_storage> peers;  // IPv4 or IPv6 senders
  std::size_t filled = 0;               // headers the last read wrote to
};

DatagramBatch::DatagramBatch(std::size_t buffer_size, std::size_t capacity) : impl_(std::make_unique<Impl>()) {
  Impl& b = *impl_;
  b.buffer_size = buffer_size;
  // One byte more than a zero buffer size would give: iov_base must point somewhere.
  b.storage.resize(buffer_size * capacity + 1);
  b.headers.resize(capacity);
  b.vectors.resize(capacity);
  b.peers.resize(capacity);
  for (std::size_t i = 0; i < capacity; ++i) {
    b.vectors[i].iov_base = b.storage.data() + i * buffer_size;
    b.vectors[i].iov_len = buffer_size;
    msghdr& h = b.headers[i].msg_hdr;
    h = msghdr{};
    h.msg_name = &b.peers[i];
    h.msg_namelen = sizeof(sockaddr_storage);
    h.msg_iov = &b.vectors[i];
    h.msg_iovlen = 1;
  }
}

DatagramBatch::~DatagramBatch() = default;

std::size_t DatagramBatch::Read(asio::ip::udp::socket& socket, std::error_code& ec) {
  return ReadNative(socket.native_handle(), ec);
}

std::size_t DatagramBatch::ReadNative(int fd, std::error_code& ec) {
  ec.clear();
  Impl& b = *impl_;
  // The kernel writes the address length, the flags and the length back
  // into the headers of the datagrams it gave: those are reset before the
  // next call.
  for (std::size_t i = 0; i < b.filled; ++i) {
    b.headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
    b.headers[i].msg_hdr.msg_flags = 0;
    b.headers[i].msg_len = 0;
  }
  b.filled = 0;
  for (;;) {
    const int n = recvmmsg(fd, b.headers.data(), static_cast<unsigned>(b.headers.size()), MSG_DONTWAIT, nullptr);
    if (n >= 0) {
      b.filled = static_cast<std::size_t>(n);
      return b.filled;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) ec.assign(errno, std::system_category());
    return 0;
  }
}

std::string_view DatagramBatch::Data(std::size_t i) const {
  const std::size_t length = impl_->headers[i].msg_len;
  return {static_cast<const char*>(impl_->vectors[i].iov_base),
          length < impl_->buffer_size ? length : impl_->buffer_size};
}

bool DatagramBatch::Truncated(std::size_t i) const { return (impl_->headers[i].msg_hdr.msg_flags & MSG_TRUNC) != 0; }

const void* DatagramBatch::PeerAddress(std::size_t i) const { return &impl_->peers[i]; }

void EnlargeReceiveBuffer(asio::ip::udp::socket& socket) {
  const int fd = socket.native_handle();
  int size = 8 << 20;
  // A default the administrator made larger (net.core.rmem_default) stays:
  // the buffer is raised, never shrunk. The kernel doubles what is asked.
  int current = 0;
  socklen_t length = sizeof current;
  if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &current, &length) == 0 && current / 2 >= size) return;
  // SO_RCVBUFFORCE passes the system's limit when the process may do so
  // (CAP_NET_ADMIN); SO_RCVBUF is cut to that limit by the kernel.
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) == 0) return;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

}  // namespace hv
