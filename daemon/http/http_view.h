// The daemon's read-only HTTP view (--http): the server, who may ask
// (--http-token off loopback), and the routes. Requests are served on the
// loop's thread between messages; a reply reads counters and never writes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "daemon/http/host_rates.h"
#include "daemon/http/http_endpoint.h"
#include "daemon/http/message_history.h"
#include "daemon/http/view_filter.h"
#include "platform/event_loop.h"
#include "platform/http_server.h"

namespace hv {

class THVSyslogDaemon;
class MessageRecord;
struct HttpRequest;

// Loopback means 127.0.0.0/8 and ::1 (also written IPv4-mapped).
bool IsLoopbackAddress(std::string_view ip);

// The token of --http-token FILE: its first line without blanks around it.
// Raises Exception naming the option when the file cannot be read, is empty,
// or other users may read it.
std::string ReadHttpToken(const std::string& path);

// Whether `given` equals `expected`, in a time that depends only on the
// length of `expected`, so that a wrong guess tells nothing of the token.
bool SameToken(std::string_view given, std::string_view expected);

// The bytes of the history ring beside its count of messages: a flood of
// long messages cannot make it hold more than this.
constexpr std::size_t kHistoryMaxBytes = 32 * 1024 * 1024;
// Live streams open at once; one more is refused (503).
constexpr std::size_t kMaxViewStreams = 16;
// A stream that carried no message for this long gets a comment line
// (": keep-alive"), so that a proxy between the daemon and the browser does
// not take it for dead and cut it; EventSource ignores comments.
constexpr std::uint32_t kStreamKeepAliveMs = 15000;

class HttpView {
 public:
  // token: empty for none (loopback only; the caller checks).
  // history: the messages kept for the page (--http-history; 0: none).
  // tls: the context of --https; none for --http.
  HttpView(THVSyslogDaemon& daemon, EventLoop& loop, const HttpEndpoint& endpoint, std::string token,
           std::size_t history, std::unique_ptr<TlsServerContext> tls = nullptr);
  // Binds; raises as a listener does.
  void Open();
  void Close();
  HttpServer& Server() { return server_; }
  const HttpServer& Server() const { return server_; }

  // The reply to one request head.
  std::string Respond(std::string_view head);

  // A routed message: kept in the history, counted for the chart, sent to
  // the streams whose filter it matches. Runs on the loop, once per message.
  void Take(const MessageRecord& record);
  // Writes what the streams hold (at the end of a receive batch); with
  // `all` false only the streams that gathered enough for a large write,
  // the rest on the loop's next turn.
  void FlushStreams(bool all) { server_.FlushStreams(all); }

  // Makes the connection of the request being answered a live stream of
  // the messages that match `filter`; gives the reply that starts it, or
  // 503 when kMaxViewStreams are open.
  std::string OpenStream(const ViewFilter& filter);

  const MessageHistory& History() const { return history_; }
  const HostRates& Rates() const { return rates_; }
  std::size_t StreamCount() const { return streams_.size(); }
  // Streams closed because their client fell behind its buffer.
  std::uint64_t StreamsDropped() const { return streams_dropped_; }

 private:
  // Whether the request carries the token (header or cookie), when one is set.
  bool Authorized(const HttpRequest& request) const;

  THVSyslogDaemon& daemon_;
  std::string token_;
  std::unique_ptr<TlsServerContext> tls_;
  HttpServer server_;
  MessageHistory history_;
  HostRates rates_;
  // Sends the comment to the streams that carried nothing since the last tick.
  void KeepStreamsAlive();

  struct Stream {
    ViewFilter filter;
    bool quiet = true;  // nothing sent since the last keep-alive tick
  };
  std::uint64_t last_id_ = 0;
  std::string frame_;  // the event of the message being taken, its storage kept
  std::map<std::uint64_t, Stream> streams_;
  TTimer keepalive_;
  std::uint64_t streams_dropped_ = 0;
};

}  // namespace hv
