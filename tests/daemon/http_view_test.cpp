// The HTTP view's checks that need no socket: the request head, loopback,
// the token comparison and the replies' security headers.
#include <gtest/gtest.h>

#include "daemon/http/http_endpoint.h"
#include "daemon/http/http_reply.h"
#include "daemon/http/http_request.h"
#include "daemon/http/http_view.h"

namespace hv {
namespace {

// The header name is matched without regard to case and the blanks around its value are dropped.
// The question mark belongs to neither path nor query.
TEST(HttpRequestHead, reads_method_path_query_and_authorization) {
  const auto request =
      ParseRequestHead("GET /metrics?x=1 HTTP/1.1\r\nHost: a\r\nauthorization:  Bearer t0k \r\n\r\n");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "GET");
  EXPECT_EQ(request->path, "/metrics");
  EXPECT_EQ(request->query, "x=1");
  EXPECT_EQ(request->authorization, "Bearer t0k");
}

// In order: no target, an absolute URL as target, another version, an empty method, and an empty
// target between two blanks.
TEST(HttpRequestHead, refuses_heads_that_are_not_origin_form_http1) {
  for (const char* head : {"GET\r\n\r\n", "GET http://x/ HTTP/1.1\r\n\r\n", "GET / HTTP/2\r\n\r\n",
                           " / HTTP/1.1\r\n\r\n", "GET  HTTP/1.1\r\n\r\n"})
    EXPECT_FALSE(ParseRequestHead(head)) << head;
}

// An IPv4 address mapped into IPv6 counts as the IPv4 one. Names are not resolved, so even
// "localhost" is refused.
TEST(HttpView, loopback_is_127_slash_8_and_ipv6_one) {
  for (const char* ip : {"127.0.0.1", "127.9.9.9", "::1", "::ffff:127.0.0.1"}) EXPECT_TRUE(IsLoopbackAddress(ip)) << ip;
  for (const char* ip : {"10.9.9.9", "0.0.0.0", "::", "128.0.0.1", "::2", "localhost"})
    EXPECT_FALSE(IsLoopbackAddress(ip)) << ip;
}

// The wrong tokens are empty, one character short, one too long, different in case, and different
// in the last character only.
TEST(HttpView, token_matches_only_whole) {
  EXPECT_TRUE(SameToken("s3cret", "s3cret"));
  for (const char* given : {"", "s3cre", "s3cret!", "S3cret", "s3cres"}) EXPECT_FALSE(SameToken(given, "s3cret")) << given;
}

TEST(HttpView, option_defaults_to_loopback) {
  const HttpEndpoint endpoint = ParseHttpOption(":9514");
  EXPECT_EQ(endpoint.address, "127.0.0.1");
  EXPECT_EQ(endpoint.port, 9514);
  // The brackets keep the address's colons apart from the port's and are not part of the result.
  EXPECT_EQ(ParseHttpOption("[::1]:80").address, "::1");
  EXPECT_THROW(ParseHttpOption("9514"), std::exception);
}

TEST(HttpReply, carries_the_security_headers_on_every_status) {
  for (int status : {200, 401, 404, 431}) {
    // Takes 200 through HttpReply and the errors through HttpErrorReply, so both ways of building
    // a reply are checked.
    const std::string reply = status == 200 ? HttpReply(200, "text/plain", "x") : HttpErrorReply(status);
    EXPECT_NE(reply.find("Content-Security-Policy: default-src 'none'"), std::string::npos) << status;
    EXPECT_NE(reply.find("X-Content-Type-Options: nosniff"), std::string::npos) << status;
  }
}

}  // namespace
}  // namespace hv
