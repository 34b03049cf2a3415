// A local datagram socket (the /dev/log kind) on the event loop: the socket
// file is made at activation, readable and writable by every user, and
// removed again when the server closes. Not available on Windows.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/event_loop.h"

namespace hv {

class LocalDatagramServer {
 public:
  using DatagramEvent = std::function<void(std::string_view data)>;

  LocalDatagramServer(std::string path, EventLoop& loop = MainLoop());
  ~LocalDatagramServer();  // closes the socket and removes its file
  LocalDatagramServer(const LocalDatagramServer&) = delete;
  LocalDatagramServer& operator=(const LocalDatagramServer&) = delete;

  const std::string& Path() const { return path_; }
  // Largest datagram read; a longer one is dropped without an event, or
  // handed over cut to this size when CutsLongDatagrams (as the UDP server
  // does). Both take effect at Open.
  void SetBufferSize(std::size_t value) { buffer_size_ = value; }
  bool CutsLongDatagrams() const { return cuts_long_datagrams_; }
  void SetCutsLongDatagrams(bool value) { cuts_long_datagrams_ = value; }

  // Makes the socket file (mode 0666), replacing a socket file that an
  // earlier run left behind; any other file at the path is an error. Raises
  // EIdCouldNotBindSocket or EIdSocketError naming the path.
  void Open();
  void Close();
  // The folder that holds the socket file when users besides its owner may
  // write it (group or others, sticky or not): any of them could take the
  // path first and keep the daemon from starting. Empty otherwise.
  std::string FolderOthersMayWrite() const;
  bool Active() const { return state_ != nullptr; }

  // Raised once per datagram on the loop's thread; what it raises is discarded.
  DatagramEvent OnDatagram;
  // Raised around the datagrams of one read, as the UDP server does:
  // OnBatchEnd follows every OnBatchBegin unless a handler destroyed the
  // server. What they raise is discarded.
  std::function<void()> OnBatchBegin;
  std::function<void()> OnBatchEnd;
  // Raised when no more datagrams wait, as the UDP server does.
  std::function<void()> OnInputDry;

  struct State;

 private:
  EventLoop& loop_;
  std::string path_;
  std::size_t buffer_size_ = 8192;
  bool cuts_long_datagrams_ = false;
  std::shared_ptr<State> state_;
};

}  // namespace hv
