// Status lines, headers and the error replies of the HTTP view.
#include "daemon/http/http_reply.h"

namespace hv {

namespace {

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
  }
  return "Error";
}

}  // namespace

std::string HttpReply(int status, std::string_view content_type, std::string_view body) {
  std::string reply = "HTTP/1.1 " + std::to_string(status) + " ";
  reply.append(ReasonPhrase(status));
  reply += "\r\nContent-Type: ";
  reply.append(content_type);
  reply += "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n"
           "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'\r\n"
           "X-Content-Type-Options: nosniff\r\n"
           "X-Frame-Options: DENY\r\n"
           "Referrer-Policy: no-referrer\r\n"
           "Cache-Control: no-store\r\n"
           "Connection: close\r\n";
  if (status == 401) reply += "WWW-Authenticate: Bearer realm=\"hvsyslogd\"\r\n";
  if (status == 405) reply += "Allow: GET\r\n";
  reply += "\r\n";
  reply.append(body);
  return reply;
}

std::string HttpErrorReply(int status) {
  return HttpReply(status, "text/plain; charset=utf-8", std::string(ReasonPhrase(status)) + "\n");
}

}  // namespace hv
