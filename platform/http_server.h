// A small HTTP/1.1 server on the event loop for the daemon's read-only view
// (/metrics and the like). Each connection sends one request head, gets one
// reply and is closed ("Connection: close"), so nothing is kept between
// requests. Bounded: at most max_connections at once (a new one closes the
// oldest, so a flood of idle connections cannot keep a scrape out), at most
// max_request_bytes of request head, and header_deadline to send it whole.
//
// A request may instead become a stream (Server-Sent Events): its handler
// calls KeepAsStream, the reply's head is sent and the connection stays open
// for Send. A stream holds at most max_stream_buffer bytes not yet taken by
// its socket (whose own buffer the system sizes); a client that falls
// further behind is closed, so a slow reader never blocks the loop nor grows
// the daemon's memory. Streams are not counted in max_connections; their
// owner bounds their number.
//
// With UseTls the server speaks HTTPS: each connection is a TLS session of
// the given context (its handshake within header_deadline too), and
// everything above is the same on the plain text.
//
// Why not a library: Asio is already the daemon's loop on both systems, and
// Debian ships no HTTP server library that cross-builds for the Windows
// build as easily; a GET-only server with no body is small enough to own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/event_loop.h"
#include "platform/tls.h"

namespace hv {

class HttpServer {
 public:
  // ip: IPv4 or IPv6 text of one local address.
  HttpServer(std::string ip, std::uint16_t port, EventLoop& loop = MainLoop());
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::size_t max_connections = 64;
  std::size_t max_request_bytes = 8192;
  std::chrono::milliseconds header_deadline{10000};
  std::size_t max_stream_buffer = std::size_t{256} * 1024;
  // What a stream gathers before FlushStreams(false) writes it: each write
  // costs the daemon a pass through the system's network stack and a
  // wake-up of the reader, so a flood goes out in a few large writes.
  // Well below max_stream_buffer, so gathering never drops a stream.
  std::size_t stream_write_bytes = std::size_t{64} * 1024;

  // The reply (status line, headers and body) to a request head: its bytes
  // up to and with the blank line that ends the headers. Runs on the loop.
  std::function<std::string(std::string_view head, const std::string& peer_ip)> OnRequest;
  // The reply to a head longer than max_request_bytes; the connection is
  // closed after it.
  std::function<std::string()> OnTooLarge;

  // Before Open: every connection is a session of `context`, which must
  // outlive the server.
  void UseTls(TlsServerContext& context) { tls_ = &context; }
  bool Tls() const { return tls_ != nullptr; }
  // A connection whose TLS session failed: the library's reason, the peer.
  std::function<void(const std::string& reason, const std::string& peer_ip)> OnTlsFailure;

  // Raises EIdCouldNotBindSocket (address and port in use) or EIdSocketError.
  void Open();
  void Close();
  // After Open, the port actually bound.
  std::uint16_t Port() const { return port_; }
  const std::string& IP() const { return ip_; }
  std::size_t ConnectionCount() const;

  // Called from OnRequest only: the connection of this request stays open
  // after its reply as a stream. Gives the stream's id (never 0).
  std::uint64_t KeepAsStream();
  // Queues bytes on a stream; they are written at FlushStreams, and at the
  // latest on the loop's next turn. False when the stream is gone, or was
  // closed now because its client is more than max_stream_buffer bytes
  // behind.
  bool Send(std::uint64_t stream, std::string_view bytes);
  // Writes what the streams hold, as far as their sockets take it now; with
  // `all` false only the streams that gathered stream_write_bytes (the end
  // of a receive batch with more input waiting: the rest goes on the loop's
  // next turn, a few milliseconds later at most).
  void FlushStreams(bool all = true);
  std::size_t StreamCount() const;
  // A stream ended by its client leaving or falling behind its buffer, not
  // by Close nor inside a Send that returns false; runs on the loop.
  std::function<void(std::uint64_t stream)> OnStreamClosed;

  struct State;

 private:
  EventLoop& loop_;
  std::string ip_;
  std::uint16_t port_;
  TlsServerContext* tls_ = nullptr;
  std::shared_ptr<State> state_;
};

}  // namespace hv
