// Replies of the daemon's HTTP view. Every reply carries the security
// headers: nosniff, no framing, no referrer, and a Content-Security-Policy
// that allows nothing (default-src 'none') for every reply that is not a page.
#pragma once

#include <string>
#include <string_view>

namespace hv {

// The whole reply: status line, headers ("Connection: close") and body.
std::string HttpReply(int status, std::string_view content_type, std::string_view body);
// A short text reply for an error status (400, 401, 404, 405, 431).
std::string HttpErrorReply(int status);

}  // namespace hv
