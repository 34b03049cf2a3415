// Status lines, headers and the error replies of the HTTP view.
#include "daemon/http/http_reply.h"

namespace hv {

namespace {

// Builds HTTP replies as single strings. ReplyHead writes the status line and the shared headers
// but leaves the head open, so that HttpReply and HttpStreamHead can add their own part and the
// blank line that closes it. HttpErrorReply goes through HttpReply with the reason phrase as its
// body.
std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
  }
  return "Error";
}

// The status line and the headers every reply carries.
std::string ReplyHead(int status, std::string_view content_type, std::string_view policy) {
  std::string reply = "HTTP/1.1 " + std::to_string(status) + " ";
  reply.append(ReasonPhrase(status));
  reply += "\r\nContent-Type: ";
  reply.append(content_type);
  reply += "\r\nContent-Security-Policy: ";
  reply.append(policy);
  reply +=
      "\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "X-Frame-Options: DENY\r\n"
      "Referrer-Policy: no-referrer\r\n"
      "Cache-Control: no-store\r\n"
      "Connection: close\r\n";
  return reply;
}

}  // namespace

std::string HttpReply(int status, std::string_view content_type, std::string_view body,
                      std::string_view extra_headers, std::string_view policy) {
  std::string reply = ReplyHead(status, content_type, policy);
  // The length counts the body's bytes, not its characters, as HTTP requires.
  reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // HTTP requires a 401 to name an authentication scheme and a 405 to list the allowed methods.
  if (status == 401) reply += "WWW-Authenticate: Bearer realm=\"hvsyslogd\"\r\n";
  if (status == 405) reply += "Allow: GET\r\n";
  reply.append(extra_headers);
  // This closes the head. If extra_headers lacked its final CR LF, this one would merely end that
  // header and the body would be read as more headers.
  reply += "\r\n";
  reply.append(body);
  return reply;
}

std::string HttpStreamHead() {
  // "retry" tells the browser to come back after 2 s when the stream ends.
  return ReplyHead(200, "text/event-stream; charset=utf-8", kNonePolicy) + "\r\nretry: 2000\n\n";
}

std::string HttpErrorReply(int status) {
  return HttpReply(status, "text/plain; charset=utf-8", std::string(ReasonPhrase(status)) + "\n");
}

}  // namespace hv
