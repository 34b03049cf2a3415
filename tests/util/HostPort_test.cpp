// "host:port" texts with IPv6 addresses in brackets.
#include "util/HostPort.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(SplitHostPort, reads_names_ipv4_and_bracketed_ipv6) {
  struct Case {
    const char* text;
    const char* host;
    const char* port;
  } cases[] = {
      {"loghost:1514", "loghost", "1514"},
      {"loghost", "loghost", ""},
      {"10.0.0.1:514", "10.0.0.1", "514"},
      {"[2001:db8::1]:514", "2001:db8::1", "514"},
      {"[2001:db8::1]", "2001:db8::1", ""},
      {"[::1]:", "::1", ""},
      {"2001:db8::1", "2001:db8::1", ""},  // bare IPv6: no port can be told apart
      {":514", "", "514"},
      {"[::]:0", "::", "0"},
      {"h:81:82", "h", "81"},  // not an address: the first field is the host
      {"\"a:b\":82", "a:b", "82"},
  };
  for (const Case& c : cases) {
    HostPortText split = SplitHostPort(c.text);
    EXPECT_EQ(split.host, c.host) << c.text;
    EXPECT_EQ(split.port, c.port) << c.text;
  }
}

}  // namespace
}  // namespace hv
