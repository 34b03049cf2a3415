// The HTTP view: its option, its token and the checks before a route runs.
#include "daemon/http/http_view.h"

#include "daemon/http/http_reply.h"
#include "daemon/http/http_request.h"
#include "daemon/http/http_routes.h"
#include "platform/errors.h"
#include "platform/ip_address.h"
#include "platform/read_file.h"
#include "platform/secret_file.h"

namespace hv {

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

HttpView::HttpView(THVSyslogDaemon& daemon, EventLoop& loop, const HttpEndpoint& endpoint, std::string token)
    : daemon_(daemon), token_(std::move(token)), server_(endpoint.address, endpoint.port, loop) {
  server_.OnRequest = [this](std::string_view head, const std::string&) { return Respond(head); };
  server_.OnTooLarge = [] { return HttpErrorReply(431); };
}

void HttpView::Open() { server_.Open(); }
void HttpView::Close() { server_.Close(); }

std::string HttpView::Respond(std::string_view head) {
  const std::optional<HttpRequest> request = ParseRequestHead(head);
  if (!request) return HttpErrorReply(400);
  if (!token_.empty()) {
    constexpr std::string_view kBearer = "Bearer ";
    const std::string_view given = request->authorization;
    if (given.substr(0, kBearer.size()) != kBearer || !SameToken(given.substr(kBearer.size()), token_))
      return HttpErrorReply(401);
  }
  if (request->method != "GET") return HttpErrorReply(405);
  const HttpRoute route = FindHttpRoute(request->path);
  if (route == nullptr) return HttpErrorReply(404);
  return route(daemon_, *request);
}

}  // namespace hv
