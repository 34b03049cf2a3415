// The request head of the daemon's HTTP view, read from its bytes alone (the
// parser never sees a socket): the method, the path and query of the
// request target, and the Authorization header.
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
};

// The head up to and with its blank line; none when the request line is not
// "METHOD TARGET HTTP/1.x" with an origin-form target ("/...").
std::optional<HttpRequest> ParseRequestHead(std::string_view head);

}  // namespace hv
