// The request head of the daemon's HTTP view, read from its bytes alone (the
// parser never sees a socket): the method, the path and query of the
// request target, and the Authorization and Cookie headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hv {

struct HttpRequest {
  std::string method;
  std::string path;   // before any "?"
  std::string query;  // after the "?", as sent
  std::string authorization;
  std::string cookie;
};

// The cookie that carries the view's token in a browser.
inline constexpr std::string_view kTokenCookie = "hvsyslogd_token";

// The value of cookie `name` in a Cookie header ("a=1; b=2"), if present.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);

// The head up to and with its blank line; none when the request line is not
// "METHOD TARGET HTTP/1.x" with an origin-form target ("/...").
std::optional<HttpRequest> ParseRequestHead(std::string_view head);

}  // namespace hv
