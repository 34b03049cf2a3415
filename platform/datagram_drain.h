// Internal to the platform layer: one wake-up of a datagram receiver (the UDP
// server, the local socket), shared by both. A template, so that the read and
// the hand-over of each datagram are inlined into each receiver's drain: the
// receive path pays no extra indirect call per datagram.
#pragma once

#include <cstddef>
#include <system_error>

#include "platform/udp_socket_io.h"

namespace hv {

// Datagrams read by one system call, and batches read before the loop gets
// a turn for its other handlers (timer ticks, other bindings).
constexpr std::size_t kDatagramBatchCapacity = 64;
constexpr int kDatagramBatchesPerWake = 16;

// Reads batches with `read(ec)` (which fills `batch`, at most
// kDatagramBatchCapacity) and hands each datagram over with
// `hand_over(server, i)`, between the server's OnBatchBegin and OnBatchEnd.
// `receiver` is what a running drain keeps alive: its `open` turns false when
// a handler closes the server, and its `server` null when one destroys it.
// Returns whether the receiver is still open and is to wait for more. When
// the queue is found empty (or the receiver closed), the server's
// OnInputDry follows the last OnBatchEnd; not after the last round of a
// wake, when more input waits.
template <typename Receiver, typename Read, typename HandOver>
inline bool DrainDatagrams(Receiver& receiver, const DatagramBatch& batch, Read read, HandOver hand_over) {
  for (int round = 0; round < kDatagramBatchesPerWake; ++round) {
    std::error_code ec;
    const std::size_t count = read(ec);
    if (count == 0) {  // a failed read is discarded like any error of one datagram
      RaiseBatchEvent(receiver.server->OnInputDry);
      break;
    }
    auto& server = *receiver.server;
    RaiseBatchEvent(server.OnBatchBegin);
    for (std::size_t i = 0; i < count; ++i) {
      // Longer than the buffer: no event, unless the server takes it cut.
      if (batch.Truncated(i) && !server.CutsLongDatagrams()) continue;
      try {
        hand_over(server, i);
      } catch (...) {
        // An error of one datagram has no further effect; reception goes on.
      }
      if (!receiver.open) break;  // the handler closed the server
    }
    if (receiver.server == nullptr) return false;  // a handler destroyed the server
    RaiseBatchEvent(server.OnBatchEnd);
    if (!receiver.open || count < kDatagramBatchCapacity) {  // closed, or the queue is empty
      if (receiver.server != nullptr) RaiseBatchEvent(receiver.server->OnInputDry);
      if (!receiver.open) return false;
      break;
    }
  }
  return true;
}

}  // namespace hv
