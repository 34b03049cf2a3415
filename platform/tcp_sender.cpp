// The TCP sender over Asio: background resolution, a gathered write of the
// records at the front of the queue, and a one-byte read that only serves to
// notice at once when the peer closes or resets the connection. Inside TLS
// the gathered records are encrypted into one write, and the read feeds the
// session (alerts, tickets).
#include "platform/tcp_sender.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <array>
#include <deque>
#include <vector>

#include "platform/asio_access.h"
#include "platform/memory.h"
#include "platform/system_error.h"
#include "platform/resolver.h"
#include "platform/socket_address.h"

namespace hv {

namespace {
// Records gathered into one write.
constexpr std::size_t kRecordsPerWrite = 256;
// A queue that held more than this gives its memory back once drained;
// below it the allocator's reuse is cheaper than asking the system again.
constexpr std::size_t kReleaseAbove = 4 << 20;

std::size_t Cost(const std::string& record) { return record.size() + TcpSender::kRecordOverhead; }
}  // namespace

struct TcpSender::State : std::enable_shared_from_this<State> {
  State(asio::io_context& io_context, TcpSender& o, std::string h, std::uint16_t p, std::size_t max)
      : io(io_context),
        resolver(io_context),
        socket(io_context),
        retry(io_context),
        owner(&o),
        host(std::move(h)),
        port(p),
        max_queue(max) {}

  asio::io_context& io;
  asio::ip::tcp::resolver resolver;
  asio::ip::tcp::socket socket;
  asio::steady_timer retry;
  TcpSender* owner;  // null once the sender is destroyed
  std::string host;
  std::uint16_t port;
  std::size_t max_queue;
  std::size_t max_bytes = 0;  // 0: no byte bound
  std::size_t bytes = 0;      // Cost() of the records in queue and flight
  std::size_t peak_bytes = 0;  // the most bytes held since the last release
  std::uint64_t taken = 0;
  std::uint64_t left = 0;
  std::deque<std::string> queue;    // waiting for a write
  std::vector<std::string> flight;  // being written: the write's buffers point into them
  bool writing = false;
  bool connected = false;
  bool connecting = false;
  bool down_reported = false;
  bool drop_notice_pending = false;
  bool refused = false;  // the last resolution named an address the owner refuses
  std::chrono::milliseconds first_pause{1000};
  std::chrono::milliseconds longest_pause{30000};
  std::chrono::milliseconds pause{1000};
  char read_byte = 0;
  std::vector<asio::const_buffer> buffers;
  // TLS: the context, the connection's session, the ciphertext waiting for
  // a write and the one being written.
  std::shared_ptr<TlsClientContext> tls;
  std::unique_ptr<TlsSession> session;
  bool handshaking = false;
  std::uint64_t attempt = 0;  // tells a stale handshake timer from the current one
  std::string cipher_out;
  std::string cipher_flight;
  std::array<char, 16384> read_buffer{};

  void Connect();
  void Established();
  void StartHandshake();
  void Handshake(std::string_view bytes);
  void ReadHandshake();
  void HandshakeFailed(const std::string& reason);
  void StartTlsWrite();
  void TakeTlsBytes(std::string_view bytes);
  void ScheduleRetry(const std::string& reason);
  void Broken(const std::string& reason);
  void StartRead();
  void StartWrite();
  void Notify(std::string what);
  bool Refuses(const asio::ip::tcp::resolver::results_type& results);
  void Enqueue(std::string record);
  bool Full(std::size_t cost) const;
  void Drop();
  void Forget(const std::string& record) {
    bytes -= Cost(record);
    ++left;
  }
  void Written();
  void ReleaseIfDrained();
};

TcpSender::TcpSender(std::string host, std::uint16_t port, std::size_t max_queue, EventLoop& loop) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // "127.000.000.001" is 127.0.0.1 here as in every other sender, not an
  // octal form of the name service.
  if (IsDottedIPv4(host)) host = CanonicalDottedIPv4(host);
  target_ = EndpointText(host, port);
  state_ = std::make_shared<State>(IoContextOf(loop), *this, std::move(host), port, max_queue == 0 ? 1 : max_queue);
  state_->Connect();
}

TcpSender::~TcpSender() {
  state_->owner = nullptr;
  std::error_code ignored;
  state_->resolver.cancel();
  state_->retry.cancel();
  state_->socket.close(ignored);
}

std::size_t TcpSender::Queued() const { return state_->queue.size() + state_->flight.size(); }
std::size_t TcpSender::QueuedBytes() const { return state_->bytes; }
void TcpSender::SetMaxBytes(std::size_t max_bytes) { state_->max_bytes = max_bytes; }
bool TcpSender::Connected() const { return state_->connected; }
bool TcpSender::HasRoom(std::size_t size) const { return !state_->Full(size + kRecordOverhead); }
std::uint64_t TcpSender::Taken() const { return state_->taken; }
std::uint64_t TcpSender::Left() const { return state_->left; }

std::vector<std::string> TcpSender::TakeQueued() {
  std::vector<std::string> records;
  records.reserve(Queued());
  // A write may still point into the records in flight: they are copied.
  for (const std::string& record : state_->flight) records.push_back(record);
  for (std::string& record : state_->queue) records.push_back(std::move(record));
  for (const std::string& record : records) state_->Forget(record);
  state_->flight.clear();
  state_->queue.clear();
  return records;
}

void TcpSender::SetRetryPauses(std::chrono::milliseconds first, std::chrono::milliseconds longest) {
  state_->first_pause = first;
  state_->longest_pause = longest;
  state_->pause = first;
}

void TcpSender::UseTls(std::shared_ptr<TlsClientContext> context) { state_->tls = std::move(context); }

void TcpSender::Send(std::string record) { state_->Enqueue(std::move(record)); }

bool TcpSender::State::Full(std::size_t cost) const {
  return queue.size() + flight.size() >= max_queue || (max_bytes != 0 && bytes + cost > max_bytes);
}

void TcpSender::State::Enqueue(std::string record) {
  if (refused) return;
  const std::size_t cost = Cost(record);
  if (Full(cost)) {
    // The oldest records that no write is using go; when every queued
    // record is being written, the new one goes instead.
    while (!queue.empty() && Full(cost)) {
      Forget(queue.front());
      queue.pop_front();
      Drop();
    }
    if (Full(cost)) {
      Drop();
      return;
    }
  }
  bytes += cost;
  peak_bytes = std::max(peak_bytes, bytes);
  queue.push_back(std::move(record));
  ++taken;
  if (connected && !writing) StartWrite();
}

void TcpSender::State::Drop() {
  if (owner) ++owner->dropped_;
  if (drop_notice_pending) return;
  drop_notice_pending = true;
  asio::post(io, [self = shared_from_this()] {
    self->drop_notice_pending = false;
    if (self->owner && self->owner->OnDropped) self->owner->OnDropped(self->owner->dropped_);
  });
}

// Freed records stay with the allocator, and an empty deque keeps its block
// map: a queue that filled once would hold its peak for ever.
void TcpSender::State::ReleaseIfDrained() {
  if (!queue.empty() || !flight.empty() || peak_bytes <= kReleaseAbove) return;
  std::deque<std::string>().swap(queue);
  std::vector<std::string>().swap(flight);
  std::vector<asio::const_buffer>().swap(buffers);
  peak_bytes = 0;
  ReturnFreeMemory();
}

// Told once connected and after a write succeeded and the next one (if any)
// has started, so
// that what the owner sends now simply joins the queue.
void TcpSender::State::Written() {
  if (owner && owner->OnWritten) owner->OnWritten();
}

void TcpSender::State::Notify(std::string what) {
  asio::post(io, [self = shared_from_this(), what = std::move(what)] {
    if (self->owner && self->owner->OnStateChange) self->owner->OnStateChange(what);
  });
}

void TcpSender::State::Connect() {
  if (!owner || connecting || connected) return;
  connecting = true;
  resolver.async_resolve(
      host, std::to_string(port),
      [self = shared_from_this()](const std::error_code& ec, const asio::ip::tcp::resolver::results_type& results) {
        if (!self->owner) return;
        if (ec) {
          self->connecting = false;
          self->ScheduleRetry("cannot resolve " + self->host + ": " + ErrorCodeMessage(ec));
          return;
        }
        if (self->Refuses(results)) {
          self->connecting = false;
          self->retry.expires_after(self->longest_pause);
          self->retry.async_wait([self](const std::error_code& ec2) {
            if (!ec2) self->Connect();
          });
          return;
        }
        asio::async_connect(self->socket, results, [self](const std::error_code& ec2, const asio::ip::tcp::endpoint&) {
          self->connecting = false;
          if (!self->owner) return;
          if (ec2) {
            std::error_code ignored;
            self->socket.close(ignored);
            self->ScheduleRetry("cannot connect: " + ErrorCodeMessage(ec2));
            return;
          }
          std::error_code ignored;
          self->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
          self->socket.set_option(asio::socket_base::keep_alive(true), ignored);
          if (self->tls)
            self->StartHandshake();
          else
            self->Established();
        });
      });
}

void TcpSender::State::Established() {
  connected = true;
  pause = first_pause;
  if (down_reported) Notify("");
  down_reported = false;
  StartRead();
  if (!writing && (!queue.empty() || !cipher_out.empty())) StartWrite();
  Written();
}

// The handshake runs on the connected socket: the session's bytes out, the
// server's in, until it is done or fails; a timer bounds a silent server.
void TcpSender::State::StartHandshake() {
  try {
    session = tls->NewSession(host);
  } catch (const std::exception& e) {
    std::error_code ignored;
    socket.close(ignored);
    ScheduleRetry(e.what());
    return;
  }
  handshaking = true;
  cipher_out.clear();
  const std::uint64_t this_attempt = ++attempt;
  retry.expires_after(kHandshakeLimit);
  retry.async_wait([self = shared_from_this(), this_attempt](const std::error_code& ec) {
    if (ec || !self->owner || !self->handshaking || self->attempt != this_attempt) return;
    self->HandshakeFailed("the TLS handshake did not end within " + std::to_string(kHandshakeLimit.count()) + " s");
  });
  Handshake({});
}

void TcpSender::State::Handshake(std::string_view bytes) {
  std::string plain;
  const bool ok = session->Receive(bytes, plain, cipher_out);
  if (!ok) return HandshakeFailed("TLS handshake failed: " + session->Failure());
  if (session->HandshakeDone()) {
    handshaking = false;
    retry.cancel();
    // The client's last handshake bytes go out before the first records.
    Established();
    return;
  }
  if (!cipher_out.empty() && !writing) StartTlsWrite();
  ReadHandshake();
}

void TcpSender::State::ReadHandshake() {
  socket.async_read_some(asio::buffer(read_buffer), [self = shared_from_this()](const std::error_code& ec,
                                                                                std::size_t n) {
    if (!self->owner || !self->handshaking) return;
    if (ec) {
      self->HandshakeFailed("TLS handshake failed: " +
                            (ec == asio::error::eof ? std::string("closed by the peer") : ErrorCodeMessage(ec)));
      return;
    }
    self->Handshake(std::string_view(self->read_buffer.data(), n));
  });
}

void TcpSender::State::HandshakeFailed(const std::string& reason) {
  handshaking = false;
  session.reset();
  std::error_code ignored;
  // The alert that tells the server why, if the socket takes it at once;
  // never waited for.
  if (!cipher_out.empty() && !writing) {
    socket.non_blocking(true, ignored);
    socket.write_some(asio::buffer(cipher_out), ignored);
  }
  cipher_out.clear();
  socket.close(ignored);  // pending reads and writes end with an error and are ignored
  ScheduleRetry(reason);
}

// Bytes the session gives while connected (a reply to the server): they go
// out with the next write.
void TcpSender::State::TakeTlsBytes(std::string_view bytes) {
  std::string plain;
  if (!session->Receive(bytes, plain, cipher_out)) {
    Broken("TLS: " + session->Failure());
    return;
  }
  if (!writing && !cipher_out.empty()) StartWrite();
}

bool TcpSender::State::Refuses(const asio::ip::tcp::resolver::results_type& results) {
  const bool was_refused = refused;
  refused = false;
  std::string endpoint;
  for (const auto& entry : results) {
    const asio::ip::tcp::endpoint& address = entry.endpoint();
    if (owner->RefuseAddress && owner->RefuseAddress(address.address().to_string(), address.port())) {
      refused = true;
      endpoint = EndpointText(address.address().to_string(), address.port());
      break;
    }
  }
  if (refused) {
    for (const std::string& record : queue) Forget(record);
    queue.clear();
    ReleaseIfDrained();
  }
  if (refused && !was_refused) {
    asio::post(io, [self = shared_from_this(), endpoint] {
      if (self->owner && self->owner->OnRefused) self->owner->OnRefused(endpoint);
    });
  }
  return refused;
}

void TcpSender::State::ScheduleRetry(const std::string& reason) {
  if (!down_reported) {
    down_reported = true;
    Notify(reason);
  }
  retry.expires_after(pause);
  pause = std::min(pause * 2, longest_pause);
  retry.async_wait([self = shared_from_this()](const std::error_code& ec) {
    if (!ec) self->Connect();
  });
}

void TcpSender::State::Broken(const std::string& reason) {
  if (!connected) return;
  connected = false;
  session.reset();
  cipher_out.clear();
  std::error_code ignored;
  socket.close(ignored);  // a pending read or write completes with an error and is ignored
  ScheduleRetry("connection lost: " + reason);
}

void TcpSender::State::StartRead() {
  if (session) {
    socket.async_read_some(asio::buffer(read_buffer), [self = shared_from_this()](const std::error_code& ec,
                                                                                  std::size_t n) {
      if (!self->owner || !self->connected) return;
      if (ec) {
        self->Broken(ec == asio::error::eof ? "closed by the peer" : ErrorCodeMessage(ec));
        return;
      }
      self->TakeTlsBytes(std::string_view(self->read_buffer.data(), n));
      if (self->connected) self->StartRead();
    });
    return;
  }
  socket.async_read_some(asio::buffer(&read_byte, 1),
                         [self = shared_from_this()](const std::error_code& ec, std::size_t) {
                           if (!self->owner || !self->connected) return;
                           if (ec) {
                             self->Broken(ec == asio::error::eof ? "closed by the peer" : ErrorCodeMessage(ec));
                             return;
                           }
                           self->StartRead();  // a syslog receiver sends nothing; whatever it sends is ignored
                         });
}

void TcpSender::State::StartWrite() {
  if (session) return StartTlsWrite();
  writing = true;
  flight.clear();
  buffers.clear();
  while (!queue.empty() && flight.size() < kRecordsPerWrite) {
    flight.push_back(std::move(queue.front()));
    queue.pop_front();
  }
  for (const std::string& record : flight) buffers.push_back(asio::buffer(record));
  asio::async_write(socket, buffers, [self = shared_from_this()](const std::error_code& ec, std::size_t written) {
    self->writing = false;
    // Records written whole are done; one cut by a failure, and those after
    // it, go back to the front of the queue and are sent again whole after
    // the next connect.
    std::size_t done = 0;
    while (done < self->flight.size() && written >= self->flight[done].size()) {
      written -= self->flight[done].size();
      self->Forget(self->flight[done++]);
    }
    for (std::size_t i = self->flight.size(); i > done; --i) self->queue.push_front(std::move(self->flight[i - 1]));
    self->flight.clear();
    self->ReleaseIfDrained();
    if (!self->owner) return;
    if (ec) {
      self->Broken(ErrorCodeMessage(ec));
      return;
    }
    if (self->connected && !self->queue.empty()) self->StartWrite();
    self->Written();
  });
}

}  // namespace hv

namespace hv {

// Inside TLS: the records at the front of the queue, encrypted after any
// bytes the session has waiting, in one write. How much of a cut write the
// server could read is unknown: on a failure every record of the write is
// sent again after the next connect (at least once, never lost).
void TcpSender::State::StartTlsWrite() {
  writing = true;
  flight.clear();
  if (connected) {
    std::string plain;
    while (!queue.empty() && flight.size() < kRecordsPerWrite) {
      plain += queue.front();
      flight.push_back(std::move(queue.front()));
      queue.pop_front();
    }
    if (!session->Send(plain, cipher_out)) {
      for (std::size_t i = flight.size(); i > 0; --i) queue.push_front(std::move(flight[i - 1]));
      flight.clear();
      writing = false;
      Broken("TLS: " + session->Failure());
      return;
    }
  }
  cipher_flight.swap(cipher_out);
  cipher_out.clear();
  asio::async_write(socket, asio::buffer(cipher_flight), [self = shared_from_this()](const std::error_code& ec,
                                                                                     std::size_t) {
    self->writing = false;
    self->cipher_flight.clear();
    if (ec) {
      for (std::size_t i = self->flight.size(); i > 0; --i) self->queue.push_front(std::move(self->flight[i - 1]));
    } else {
      for (const std::string& record : self->flight) self->Forget(record);
    }
    self->flight.clear();
    self->ReleaseIfDrained();
    if (!self->owner) return;
    if (self->handshaking) {
      if (ec) self->HandshakeFailed("TLS handshake failed: " + ErrorCodeMessage(ec));
      else if (!self->cipher_out.empty()) self->StartTlsWrite();
      return;
    }
    if (ec) {
      self->Broken(ErrorCodeMessage(ec));
      return;
    }
    if (self->connected && (!self->queue.empty() || !self->cipher_out.empty())) self->StartTlsWrite();
    self->Written();
  });
}

}  // namespace hv
