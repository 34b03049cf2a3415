// Windows has no local datagram sockets: asking for one is a clear error.
#include "platform/local_datagram_server.h"

#include "platform/errors.h"

namespace hv {

struct LocalDatagramServer::State {};

LocalDatagramServer::LocalDatagramServer(std::string path, EventLoop& loop) : loop_(loop), path_(std::move(path)) {}

LocalDatagramServer::~LocalDatagramServer() = default;

void LocalDatagramServer::Open() {
  throw EIdSocketError("Local datagram sockets are not available on Windows: " + path_);
}

void LocalDatagramServer::Close() { state_.reset(); }

std::string LocalDatagramServer::FolderOthersMayWrite() const { return {}; }

}  // namespace hv
