// A TCP client on the event loop that sends records, in order, to one host
// and port: records wait in a bounded queue while the connection is down and
// are sent when it is back (the queue is bounded in records and in bytes;
// its memory goes back to the system once a large queue has drained); the connection is made again after a pause that
// grows with every failure. The host name is resolved in the background at
// every connection attempt. With a TLS context the records go inside TLS:
// a connection counts as up only once its handshake (and the check of the
// server's certificate) has succeeded, and a failed one is retried as a
// failed connection; nothing is ever sent in the clear.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/tls.h"

namespace hv {

class TcpSender {
 public:
  // host: a name, IPv4 text or IPv6 text (bare or in brackets).
  TcpSender(std::string host, std::uint16_t port, std::size_t max_queue, EventLoop& loop = MainLoop());
  ~TcpSender();
  TcpSender(const TcpSender&) = delete;
  TcpSender& operator=(const TcpSender&) = delete;

  // Queues one record (its bytes go out as they are). When the queue is
  // full (in records or in bytes) the oldest records are dropped and
  // counted. Never blocks or raises.
  void Send(std::string record);

  // What one record costs against the byte bound besides its bytes: an
  // estimate of the queue's slot and the allocator's share.
  static constexpr std::size_t kRecordOverhead = 64;
  // Bounds the queue's bytes (records' sizes plus their overhead); 0: no
  // bound but the record count.
  void SetMaxBytes(std::size_t bytes);

  // Records not yet written to the connection, and what they cost.
  std::size_t Queued() const;
  std::size_t QueuedBytes() const;
  // Records dropped because the queue was full, since the start.
  std::uint64_t Dropped() const { return dropped_; }
  // True when a record of `size` bytes would fit without dropping any.
  bool HasRoom(std::size_t size) const;
  // Records taken into the queue since the start, and records that have
  // left it (written whole, dropped or discarded): the queue is in order,
  // so the record that was the Nth taken has left once Left() >= N.
  std::uint64_t Taken() const;
  std::uint64_t Left() const;
  // Empties the queue: the records not yet written whole, oldest first (one
  // being written may have reached the target too).
  std::vector<std::string> TakeQueued();
  // Runs on the loop once connected and after each write of records that
  // succeeded (never inside Send), when the queue may take more.
  std::function<void()> OnWritten;
  bool Connected() const;

  // Pauses between connection attempts: the first, doubled after every
  // failure up to the longest.
  void SetRetryPauses(std::chrono::milliseconds first, std::chrono::milliseconds longest);

  // Runs on the loop when the connection comes up ("" ) or goes down (the
  // reason), and when records were dropped; never inside Send.
  std::function<void(const std::string& what)> OnStateChange;
  std::function<void(std::uint64_t dropped_so_far)> OnDropped;

  // Asked with each address the host resolves to, before connecting: true
  // refuses it. A refused target gets no connection; the records that wait
  // and those sent meanwhile are discarded (not counted as dropped), and the
  // name is resolved and asked about again after the longest pause.
  std::function<bool(const std::string& ip, std::uint16_t port)> RefuseAddress;
  // Runs on the loop when the target becomes refused: the refused address
  // and port ("ADDR:PORT", an IPv6 address in brackets).
  std::function<void(const std::string& endpoint)> OnRefused;

  // Sends inside TLS from the next connection on (set before the first
  // record goes out); every connection gets a session of `context` for
  // the host name.
  void UseTls(std::shared_ptr<TlsClientContext> context);
  // Time a TLS handshake may take before the connection counts as failed.
  static constexpr std::chrono::seconds kHandshakeLimit{10};

  const std::string& Target() const { return target_; }

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::string target_;
  std::uint64_t dropped_ = 0;
  friend struct State;
};

}  // namespace hv
