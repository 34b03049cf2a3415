// POSIX form of the local datagram socket: an AF_UNIX datagram socket read
// in batches like the UDP sockets.

// First: Asio chooses how it allocates from the C++ library's configuration,
// which no C header brings in; every file that uses Asio must choose alike,
// or memory one file allocates is freed by another the wrong way.
#include <cstddef>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/posix/stream_descriptor.hpp>
#include <cerrno>
#include <cstring>

#include "platform/asio_access.h"
#include "platform/datagram_drain.h"
#include "platform/errors.h"
#include "platform/local_datagram_server.h"
#include "platform/system_error.h"
#include "platform/udp_socket_io.h"

namespace hv {

namespace {

[[noreturn]] void RaiseErrno(const std::string& what, int error) {
  RaiseSocketError(what, std::error_code(error, std::system_category()));
}

// Every user may send to the socket.
constexpr mode_t kSocketFileMode = 0666;

// Binds with the socket file born in its final mode: the kernel gives it
// 0777 less the umask, so the umask is set for the bind alone. Changing the
// mode afterwards by name would act on whatever another user put at the
// path meanwhile. The umask is the process's: when this runs, the daemon's
// other threads only look up names and create no files.
int BindWithMode(int fd, const sockaddr_un& address, mode_t mode) {
  const mode_t saved = ::umask(static_cast<mode_t>(~mode & 0777));
  const int result = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  ::umask(saved);
  errno = error;
  return result;
}

}  // namespace

struct LocalDatagramServer::State {
  State(asio::io_context& io, std::size_t buffer_size) : descriptor(io), batch(buffer_size, kDatagramBatchCapacity) {}
  asio::posix::stream_descriptor descriptor;  // owns the socket; used only to wait for it
  DatagramBatch batch;
  LocalDatagramServer* server = nullptr;
  bool open = true;
};

LocalDatagramServer::LocalDatagramServer(std::string path, EventLoop& loop) : loop_(loop), path_(std::move(path)) {}

LocalDatagramServer::~LocalDatagramServer() {
  // A read still being handed over must not raise its batch end into a
  // server that is gone.
  if (state_) state_->server = nullptr;
  Close();
}

namespace {

void Await(const std::shared_ptr<LocalDatagramServer::State>& state);

void Drain(const std::shared_ptr<LocalDatagramServer::State>& state) {
  const bool more = DrainDatagrams(
      *state, state->batch,
      [&](std::error_code& ec) { return state->batch.ReadNative(state->descriptor.native_handle(), ec); },
      [&](LocalDatagramServer& server, std::size_t i) {
        if (server.OnDatagram) server.OnDatagram(state->batch.Data(i));
      });
  if (more) Await(state);
}

void Await(const std::shared_ptr<LocalDatagramServer::State>& state) {
  state->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                               [weak = std::weak_ptr<LocalDatagramServer::State>(state)](const std::error_code& ec) {
                                 auto s = weak.lock();
                                 if (!s || !s->open || ec == asio::error::operation_aborted) return;
                                 Drain(s);
                               });
}

}  // namespace

void LocalDatagramServer::Open() {
  if (state_) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path_.empty() || path_.size() >= sizeof address.sun_path)
    RaiseErrno("Invalid local socket path \"" + path_ + "\"", ENAMETOOLONG);
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);

  // A socket file left by an earlier run is replaced; anything else at the
  // path is kept and refused.
  struct stat info {};
  if (lstat(path_.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) RaiseErrno("Cannot make the local socket " + path_ + ": not a socket", EEXIST);
    if (unlink(path_.c_str()) != 0) RaiseErrno("Cannot remove the old local socket " + path_, errno);
  }

  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) RaiseErrno("Could not open the local socket " + path_, errno);
  auto state = std::make_shared<State>(IoContextOf(loop_), buffer_size_);
  state->descriptor.assign(fd);
  state->server = this;
  if (BindWithMode(fd, address, kSocketFileMode) != 0) {
    const int error = errno;
    if (error == EADDRINUSE) throw EIdCouldNotBindSocket("Could not bind socket. Address and port are already in use.");
    RaiseErrno("Could not bind the local socket " + path_, error);
  }
  int size = 8 << 20;
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  state_ = state;
  Await(state_);
}

std::string LocalDatagramServer::FolderOthersMayWrite() const {
  const std::size_t slash = path_.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) return {};
  return folder;
}

void LocalDatagramServer::Close() {
  if (!state_) return;
  state_->open = false;
  std::error_code ignored;
  state_->descriptor.close(ignored);
  state_.reset();
  unlink(path_.c_str());
}

}  // namespace hv
