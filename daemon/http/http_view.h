// The daemon's read-only HTTP view (--http): the server, who may ask
// (--http-token off loopback), and the routes. Requests are served on the
// loop's thread between messages; a reply reads counters and never writes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "daemon/http/http_endpoint.h"
#include "platform/event_loop.h"
#include "platform/http_server.h"

namespace hv {

class THVSyslogDaemon;

// Loopback means 127.0.0.0/8 and ::1 (also written IPv4-mapped).
bool IsLoopbackAddress(std::string_view ip);

// The token of --http-token FILE: its first line without blanks around it.
// Raises Exception naming the option when the file cannot be read, is empty,
// or other users may read it.
std::string ReadHttpToken(const std::string& path);

// Whether `given` equals `expected`, in a time that depends only on the
// length of `expected`, so that a wrong guess tells nothing of the token.
bool SameToken(std::string_view given, std::string_view expected);

class HttpView {
 public:
  // token: empty for none (loopback only; the caller checks).
  HttpView(THVSyslogDaemon& daemon, EventLoop& loop, const HttpEndpoint& endpoint, std::string token);
  // Binds; raises as a listener does.
  void Open();
  void Close();
  HttpServer& Server() { return server_; }
  const HttpServer& Server() const { return server_; }

  // The reply to one request head.
  std::string Respond(std::string_view head);

 private:
  THVSyslogDaemon& daemon_;
  std::string token_;
  HttpServer server_;
};

}  // namespace hv
