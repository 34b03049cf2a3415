// The TCP sender over Asio: background resolution, a gathered write of the
// records at the front of the queue, and a one-byte read that only serves to
// notice at once when the peer closes or resets the connection.
#include "platform/tcp_sender.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <deque>
#include <vector>

#include "platform/asio_access.h"
#include "platform/memory.h"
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

  void Connect();
  void ScheduleRetry(const std::string& reason);
  void Broken(const std::string& reason);
  void StartRead();
  void StartWrite();
  void Notify(std::string what);
  bool Refuses(const asio::ip::tcp::resolver::results_type& results);
  void Enqueue(std::string record);
  bool Full(std::size_t cost) const;
  void Drop();
  void Forget(const std::string& record) { bytes -= Cost(record); }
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

void TcpSender::SetRetryPauses(std::chrono::milliseconds first, std::chrono::milliseconds longest) {
  state_->first_pause = first;
  state_->longest_pause = longest;
  state_->pause = first;
}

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
          self->ScheduleRetry("cannot resolve " + self->host + ": " + ec.message());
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
            self->ScheduleRetry("cannot connect: " + ec2.message());
            return;
          }
          std::error_code ignored;
          self->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
          self->socket.set_option(asio::socket_base::keep_alive(true), ignored);
          self->connected = true;
          self->pause = self->first_pause;
          if (self->down_reported) self->Notify("");
          self->down_reported = false;
          self->StartRead();
          if (!self->queue.empty()) self->StartWrite();
        });
      });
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
  std::error_code ignored;
  socket.close(ignored);  // a pending read or write completes with an error and is ignored
  ScheduleRetry("connection lost: " + reason);
}

void TcpSender::State::StartRead() {
  socket.async_read_some(asio::buffer(&read_byte, 1),
                         [self = shared_from_this()](const std::error_code& ec, std::size_t) {
                           if (!self->owner || !self->connected) return;
                           if (ec) {
                             self->Broken(ec == asio::error::eof ? "closed by the peer" : ec.message());
                             return;
                           }
                           self->StartRead();  // a syslog receiver sends nothing; whatever it sends is ignored
                         });
}

void TcpSender::State::StartWrite() {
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
      self->Broken(ec.message());
      return;
    }
    if (self->connected && !self->queue.empty()) self->StartWrite();
  });
}

}  // namespace hv
