// The HTTP view: its option, its token and the checks before a route runs.
#include "daemon/http/http_view.h"

#include <utility>

#include "daemon/http/http_reply.h"
#include "daemon/http/http_request.h"
#include "daemon/http/http_routes.h"
#include "daemon/message_record.h"
#include "platform/errors.h"
#include "platform/ip_address.h"
#include "platform/read_file.h"
#include "platform/secret_file.h"

namespace hv {

namespace {

// What a stream may hold beyond its socket's buffer before its client is
// taken for gone: a browser that keeps up but loses its core for a few
// tens of milliseconds during a flood (100 MB/s of events) must not be
// dropped; kMaxViewStreams of them hold 16 MiB at most.
constexpr std::size_t kStreamBufferBytes = std::size_t{1024} * 1024;

}  // namespace

bool IsLoopbackAddress(std::string_view ip) {
  const std::optional<IpAddress> address = ParseIpAddress(ip);
  if (!address) return false;
  if (address->v4) return (address->v4_bits >> 24) == 127;
  return address->v6_high == 0 && address->v6_low == 1;
}

std::string ReadHttpToken(const std::string& path) {
  const std::string head = "hvsyslogd: --http-token \"" + path + "\": ";
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) throw Exception(head + "the file cannot be read");
  if (OthersMayAccess(path))
    throw Exception(head + "other users may read the file; make it readable by its owner alone (chmod 600)");
  std::string_view token = bytes;
  token = token.substr(0, token.find_first_of("\r\n"));
  while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
  if (token.empty()) throw Exception(head + "the file holds no token");
  return std::string(token);
}

bool SameToken(std::string_view given, std::string_view expected) {
  unsigned difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i)
    difference |= static_cast<unsigned char>(expected[i]) ^
                  static_cast<unsigned char>(i < given.size() ? given[i] : 0);
  return difference == 0;
}

HttpView::HttpView(THVSyslogDaemon& daemon, EventLoop& loop, const HttpEndpoint& endpoint, std::string token,
                   std::size_t history, std::unique_ptr<TlsServerContext> tls)
    : daemon_(daemon),
      token_(std::move(token)),
      tls_(std::move(tls)),
      server_(endpoint.address, endpoint.port, loop),
      history_(history, kHistoryMaxBytes),
      keepalive_(loop) {
  server_.OnRequest = [this](std::string_view head, const std::string&) { return Respond(head); };
  server_.OnTooLarge = [] { return HttpErrorReply(431); };
  server_.max_stream_buffer = kStreamBufferBytes;
  server_.OnStreamClosed = [this](std::uint64_t stream) { streams_.erase(stream); };
  if (tls_) server_.UseTls(*tls_);
}

void HttpView::Open() {
  server_.Open();
  keepalive_.SetInterval(kStreamKeepAliveMs);
  keepalive_.OnTimer = [this] { KeepStreamsAlive(); };
  keepalive_.SetEnabled(true);
}

void HttpView::Close() {
  keepalive_.SetEnabled(false);
  server_.Close();
}

void HttpView::KeepStreamsAlive() {
  for (auto it = streams_.begin(); it != streams_.end();) {
    Stream& stream = it->second;
    const bool quiet = std::exchange(stream.quiet, true);
    if (!quiet || server_.Send(it->first, ": keep-alive\n\n")) {
      ++it;
    } else {
      ++streams_dropped_;
      it = streams_.erase(it);
    }
  }
}

std::string HttpView::Respond(std::string_view head) {
  const std::optional<HttpRequest> request = ParseRequestHead(head);
  if (!request) return HttpErrorReply(400);
  if (!Authorized(*request)) {
    // A browser cannot send a header with EventSource: the page's address
    // carries the token once, and a cookie the browser keeps to itself
    // (HttpOnly) and sends only to this site (SameSite=Strict) carries it on,
    // over HTTPS only when the view is served so (Secure).
    if (request->method == "GET" && request->path == "/" && SameToken(QueryValue(request->query, "token"), token_))
      return HttpReply(303, "text/plain; charset=utf-8", "See Other\n",
                       "Location: /\r\nSet-Cookie: " + std::string(kTokenCookie) + "=" + token_ +
                           "; Path=/; HttpOnly; SameSite=Strict" + (tls_ ? "; Secure" : "") + "\r\n");
    return HttpErrorReply(401);
  }
  if (request->method != "GET") return HttpErrorReply(405);
  const HttpRoute route = FindHttpRoute(request->path);
  if (route == nullptr) return HttpErrorReply(404);
  return route(daemon_, *request);
}

bool HttpView::Authorized(const HttpRequest& request) const {
  if (token_.empty()) return true;
  constexpr std::string_view kBearer = "Bearer ";
  const std::string_view given = request.authorization;
  if (given.substr(0, kBearer.size()) == kBearer && SameToken(given.substr(kBearer.size()), token_)) return true;
  const std::optional<std::string> cookie = CookieValue(request.cookie, kTokenCookie);
  return cookie && SameToken(*cookie, token_);
}

void HttpView::Take(const MessageRecord& record) {
  const ViewMessage& message = history_.Add(record, ++last_id_);
  rates_.Count(message.host, message.received_ms / 60000);
  frame_.clear();
  for (auto it = streams_.begin(); it != streams_.end();) {
    if (!it->second.filter.Matches(message)) {
      ++it;
      continue;
    }
    if (frame_.empty()) {
      // One event per message; its JSON holds no line break.
      frame_ += "data: ";
      AppendViewMessageJson(frame_, message);
      frame_ += "\n\n";
    }
    if (server_.Send(it->first, frame_)) {
      it->second.quiet = false;
      ++it;
    } else {
      ++streams_dropped_;
      it = streams_.erase(it);
    }
  }
}

std::string HttpView::OpenStream(const ViewFilter& filter) {
  if (streams_.size() >= kMaxViewStreams) return HttpErrorReply(503);
  const std::uint64_t stream = server_.KeepAsStream();
  if (stream == 0) return HttpErrorReply(503);
  streams_.emplace(stream, Stream{filter});
  return HttpStreamHead();
}

}  // namespace hv
