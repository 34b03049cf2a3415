// A UDP server on the event loop: binds its local endpoints, reads every
// datagram that arrives and hands each one over on the loop's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"

namespace hv {

// One local endpoint of a server, and the sender of the datagram being handled.
// What one listening endpoint received: plain counts, kept on the loop's
// thread and read on request.
struct ReceiveCounts {
  std::uint64_t messages = 0;
  std::uint64_t bytes = 0;      // as received, before any cut
  std::uint64_t malformed = 0;  // no valid PRI at the start
  std::uint64_t cut = 0;        // longer than the largest message size
};

class TIdSocketHandle {
 public:
  TIdSocketHandle() = default;
  TIdSocketHandle(std::string ip, std::uint16_t port) : ip_(std::move(ip)), port_(port) {}

  // Local address: IPv4 or IPv6 text; empty means every local address of
  // both families (IPv4 alone on a host without IPv6).
  const std::string& IP() const { return ip_; }
  void SetIP(std::string value) { ip_ = std::move(value); }
  // Local port; after activation the port actually bound (so 0 becomes the
  // port the system chose).
  std::uint16_t Port() const { return port_; }
  void SetPort(std::uint16_t value) { port_ = value; }
  // Address and port of the sender of the message being handled: dotted
  // IPv4 (also for an IPv4-mapped IPv6 sender), IPv6 text, or the mark of a
  // local socket.
  const std::string& PeerIP() const { return peer_ip_; }
  void SetPeerIP(std::string_view value) {
    if (peer_ip_ != value) peer_ip_.assign(value);  // a burst mostly has one sender
  }
  std::uint16_t PeerPort() const { return peer_port_; }
  void SetPeerPort(std::uint16_t value) { peer_port_ = value; }
  // The messages received through this endpoint.
  ReceiveCounts Counts;

 private:
  std::string ip_;
  std::uint16_t port_ = 0;
  std::string peer_ip_;
  std::uint16_t peer_port_ = 0;
};

class TIdUDPServer {
 public:
  using TUDPReadEvent = std::function<void(TIdUDPServer& sender, std::string_view data, TIdSocketHandle& binding)>;

  explicit TIdUDPServer(EventLoop& loop = MainLoop());
  virtual ~TIdUDPServer();
  TIdUDPServer(const TIdUDPServer&) = delete;
  TIdUDPServer& operator=(const TIdUDPServer&) = delete;

  // Local endpoints. Empty at activation: one binding on every local
  // address at DefaultPort is added. Not to be changed while active.
  std::vector<TIdSocketHandle>& Bindings() { return bindings_; }
  const std::vector<TIdSocketHandle>& Bindings() const { return bindings_; }

  std::uint16_t DefaultPort() const { return default_port_; }
  void SetDefaultPort(std::uint16_t value) { default_port_ = value; }

  // Largest datagram that is read, in bytes; a longer one is dropped without
  // an event (or handed over cut, see CutsLongDatagrams). Takes effect at
  // the next activation.
  std::size_t BufferSize() const { return buffer_size_; }
  void SetBufferSize(std::size_t value) { buffer_size_ = value; }
  // True: a datagram longer than BufferSize is handed over cut to its first
  // BufferSize bytes instead of dropped, so that its owner can tell it was
  // long (a buffer one byte larger than the longest message it keeps).
  bool CutsLongDatagrams() const { return cuts_long_datagrams_; }
  void SetCutsLongDatagrams(bool value) { cuts_long_datagrams_ = value; }

  // Applied to every binding at activation and whenever it changes while active.
  bool BroadcastEnabled() const { return broadcast_enabled_; }
  void SetBroadcastEnabled(bool value);

  // Datagrams are always handled on the loop's thread; handling on a thread
  // of the server's own is not offered.
  bool ThreadedEvent() const { return false; }

  bool Active() const;
  // True binds every binding or raises EIdCouldNotBindSocket (address and port
  // in use) or EIdSocketError, leaving the server inactive; false closes them.
  void SetActive(bool value);

  // Raised for every datagram by the default DoUDPRead.
  TUDPReadEvent OnUDPRead;
  // Raised around the hand-over of the datagrams that one read gave, so that
  // an owner may hold its output for the batch and write it once at its end.
  // OnBatchEnd follows every OnBatchBegin, also when a handler deactivated
  // the server in between. What they raise is discarded.
  std::function<void()> OnBatchBegin;
  std::function<void()> OnBatchEnd;
  // Set: whether a sender (its address text as PeerIP shows it) is heard,
  // asked once for each run of datagrams from one sender. A datagram of a
  // sender it refuses goes to OnPeerRefused and nowhere else: no DoUDPRead.
  // Set both before activation.
  std::function<bool(std::string_view peer_ip)> AcceptPeer;
  std::function<void(std::string_view peer_ip)> OnPeerRefused;
  // Raised after a batch's end when the server found no more datagrams
  // waiting (or was closed): an owner that holds output across batches
  // writes it now. Not raised while more input waits.
  std::function<void()> OnInputDry;

 protected:
  // Called once per datagram on the loop's thread, with the binding's PeerIP
  // and PeerPort set. Whatever it raises is discarded and reception goes on.
  virtual void DoUDPRead(std::string_view data, TIdSocketHandle& binding);

 private:
  struct Activation;
  void Open();
  void Close();
  static void Await(const std::shared_ptr<Activation>& activation, std::size_t index);
  static void Drain(const std::shared_ptr<Activation>& activation, std::size_t index);

  EventLoop& loop_;
  std::vector<TIdSocketHandle> bindings_;
  std::uint16_t default_port_ = 0;
  std::size_t buffer_size_ = 8192;
  bool cuts_long_datagrams_ = false;
  bool broadcast_enabled_ = false;
  std::shared_ptr<Activation> activation_;
};

}  // namespace hv
