// Replies of the daemon's HTTP view. Every reply carries the security
// headers: nosniff, no framing, no referrer, and a Content-Security-Policy
// that allows nothing (default-src 'none') for every reply that is not a page.
#pragma once

#include <string>
#include <string_view>

namespace hv {

// The policy of the page and its script and style: only this site's own
// files, no inline script or style, no eval, no frames, no other site.
inline constexpr std::string_view kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
inline constexpr std::string_view kNonePolicy = "default-src 'none'; frame-ancestors 'none'";

// The whole reply: status line, headers ("Connection: close") and body.
// extra_headers: whole header lines, each ending with CR LF.
std::string HttpReply(int status, std::string_view content_type, std::string_view body,
                      std::string_view extra_headers = {}, std::string_view policy = kNonePolicy);
// The head of a Server-Sent Events stream (no length; the body follows).
std::string HttpStreamHead();
// A short text reply for an error status (400, 401, 404, 405, 431, 503).
std::string HttpErrorReply(int status);

}  // namespace hv
