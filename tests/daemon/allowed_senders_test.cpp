// --allow: which senders its networks take (IPv4, IPv6, IPv4-mapped senders,
// the widest and narrowest prefixes) and which values are refused.
#include "daemon/allowed_senders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"

namespace hv {
namespace {

struct AllowCase {
  std::vector<std::string> networks;
  std::string peer;
  bool allowed;
};

TEST(AllowedSenders, takes_the_senders_inside_its_networks_and_no_other) {
  const AllowCase cases[] = {
      {{"10.0.0.0/8"}, "10.255.1.2", true},
      {{"10.0.0.0/8"}, "11.0.0.1", false},
      {{"10.0.0.0/8"}, "9.255.255.255", false},
      {{"192.168.1.0/24"}, "192.168.1.255", true},
      {{"192.168.1.0/24"}, "192.168.2.0", false},
      {{"10.1.2.3/8"}, "10.200.0.1", true},  // host bits below the prefix count for nothing
      {{"10.0.0.0/9"}, "10.127.255.255", true},
      {{"10.0.0.0/9"}, "10.128.0.0", false},
      {{"10.1.2.3"}, "10.1.2.3", true},  // one address is a /32
      {{"10.1.2.3/32"}, "10.1.2.4", false},
      {{"0.0.0.0/0"}, "203.0.113.9", true},
      {{"0.0.0.0/0"}, "2001:db8::1", false},  // an IPv4 network never takes an IPv6 sender
      {{"::/0"}, "2001:db8::1", true},
      {{"::/0"}, "10.1.2.3", false},  // nor an IPv6 network an IPv4 sender
      {{"::/0"}, "::ffff:10.1.2.3", false},
      {{"2001:db8::/32"}, "2001:db8:ffff::1", true},
      {{"2001:db8::/32"}, "2001:db9::1", false},
      {{"2001:db8::/33"}, "2001:db8:7fff::1", true},
      {{"2001:db8::/33"}, "2001:db8:8000::1", false},
      {{"2001:db8::/64"}, "2001:db8::ffff:ffff:ffff:ffff", true},
      {{"2001:db8::/64"}, "2001:db8:0:1::", false},
      {{"2001:db8::/65"}, "2001:db8::7fff:0:0:1", true},  // the mask crosses into the low half
      {{"2001:db8::/65"}, "2001:db8::8000:0:0:1", false},
      {{"2001:db8::1/128"}, "2001:db8::1", true},
      {{"2001:db8::1/128"}, "2001:db8::2", false},
      {{"2001:db8::1"}, "2001:db8::1%eth0", true},  // a sender's zone is not part of its network
      {{"fe80::/10"}, "fe80::1%2", true},
      {{"::1"}, "::1", true},
      {{"::1"}, "127.0.0.1", false},
      {{"10.0.0.0/8"}, "::ffff:10.1.2.3", true},  // as a dual-stack socket shows an IPv4 sender
      {{"10.0.0.0/8"}, "::ffff:11.1.2.3", false},
      {{"::ffff:10.0.0.0/104"}, "10.9.9.9", true},  // an IPv4-mapped network is the IPv4 one
      {{"::ffff:10.0.0.0/104"}, "11.9.9.9", false},
      {{"10.0.0.0/8", "2001:db8::/32"}, "2001:db8::5", true},
      {{"10.0.0.0/8", "192.168.0.0/16"}, "192.168.3.4", true},
      {{"10.0.0.0/8", "192.168.0.0/16"}, "172.16.0.1", false},
      {{"127.0.0.0/8"}, "local", false},  // the local socket's mark is no address
      {{"0.0.0.0/0"}, "", false},
  };
  for (const AllowCase& c : cases) {
    AllowedSenders allowed;
    for (const std::string& network : c.networks) allowed.Add(network);
    EXPECT_EQ(allowed.Allows(c.peer), c.allowed) << c.networks.front() << " with " << c.peer;
  }
}

TEST(AllowedSenders, refuses_what_is_no_network_naming_the_value) {
  const char* const bad[] = {"",          "10.0.0.0/33",  "2001:db8::/129", "10.0.0.0/",     "/8",
                             "10.0.0/8",  "10.0.0.0/8/8", "10.0.0.0/-1",    "10.0.0.0/ 8",   "10.0.0.0/0008",
                             "localhost", "example.org",  "10.0.0.256",     "2001:db8:::/32", "fe80::1%eth0",
                             "::ffff:10.0.0.0/95", "10.0.0.0 /8"};
  for (const char* value : bad) {
    AllowedSenders allowed;
    try {
      allowed.Add(value);
      ADD_FAILURE() << "took \"" << value << "\"";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("--allow \"" + std::string(value) + "\""), std::string::npos) << e.what();
    }
    EXPECT_TRUE(allowed.Empty()) << value;
  }
}

}  // namespace
}  // namespace hv
