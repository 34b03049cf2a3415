// POSIX form of sending many datagrams: sendmmsg, up to 64 per call.
#include "platform/udp_send_batch.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace hv {

// Each round points up to 64 headers at the caller's texts, without copying them, and hands them
// to the kernel in one call. The number accepted moves done forward, so a partly accepted batch
// resumes at the first datagram not sent. An error or a short datagram ends the loop.
std::size_t SendDatagrams(asio::ip::udp::socket& socket, const asio::ip::udp::endpoint& destination,
                          const std::string_view* datagrams, std::size_t count, std::error_code& ec, bool& short_sent) {
  constexpr std::size_t kPerCall = 64;
  ec.clear();
  short_sent = false;
  mmsghdr headers[kPerCall];
  iovec vectors[kPerCall];
  std::size_t done = 0;
  while (done < count) {
    // A count of 150 goes out as 64, 64 and 22 when the kernel takes each batch whole.
    const std::size_t n = count - done < kPerCall ? count - done : kPerCall;
    for (std::size_t i = 0; i < n; ++i) {
      vectors[i].iov_base = const_cast<char*>(datagrams[done + i].data());
      vectors[i].iov_len = datagrams[done + i].size();
      headers[i] = mmsghdr{};
      headers[i].msg_hdr.msg_name = const_cast<sockaddr*>(destination.data());
      headers[i].msg_hdr.msg_namelen = static_cast<socklen_t>(destination.size());
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    const int sent = sendmmsg(socket.native_handle(), headers, static_cast<unsigned>(n), 0);
    if (sent < 0) {
      // Interrupted before anything was sent: done is unchanged, so the same batch is built again.
      if (errno == EINTR) continue;
      ec.assign(errno, asio::error::get_system_category());
      return done;
    }
    // The kernel stops at the first datagram it cannot send; the next call
    // reports that one's error.
    for (int i = 0; i < sent; ++i) {
      if (headers[i].msg_len != vectors[i].iov_len) {
        short_sent = true;
        // With done at 64 and i at 3, the result is 67, the index of the short datagram.
        return done + static_cast<std::size_t>(i);
      }
    }
    done += static_cast<std::size_t>(sent);
  }
  return done;
}

}  // namespace hv
