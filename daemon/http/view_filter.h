// The filters of the HTTP view, shared by the page, /api/messages and
// /api/stream: read from a request's query, matched against a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "daemon/http/view_message.h"

namespace hv {

struct ViewFilter {
  std::string host;     // the host name exactly; empty: any
  std::string program;  // the program name exactly; empty: any
  std::string text;     // a part of the text; empty: any
  int facility = -1;    // 0..23; -1: any
  int severity = -1;    // 0..7: that severity and every more urgent one; -1: any
  std::size_t limit = 0;  // /api/messages: at most this many (0: the route's default)

  bool Matches(const ViewMessage& message) const;
};

// host=, program=, text=, facility=N, severity=N, limit=N from a query
// ("a=1&b=x%20y"; "+" is a blank). Unknown names are ignored; a number out
// of range, or not a number, gives false.
bool ParseViewFilter(std::string_view query, ViewFilter& filter);

// A query value's bytes: "%XX" decoded, "+" as a blank.
std::string DecodeQueryValue(std::string_view value);

// The value of `name` in a query; empty when absent.
std::string QueryValue(std::string_view query, std::string_view name);

}  // namespace hv
