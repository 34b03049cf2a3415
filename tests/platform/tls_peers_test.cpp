// The --tls-peers rule: its syntax, and which certificate names and
// fingerprints each form accepts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/tls.h"

namespace hv {
namespace {

TEST(TlsPeerRule, reads_each_form_and_refuses_the_rest) {
  EXPECT_EQ(TlsPeerRule::Parse("anon").mode, TlsPeerRule::Mode::kAnyone);
  EXPECT_EQ(TlsPeerRule::Parse("ca").mode, TlsPeerRule::Mode::kCa);
  // The list is split at the comma after the form's prefix is taken off, and the patterns keep
  // their order.
  const TlsPeerRule names = TlsPeerRule::Parse("name:*.example.net,relay1");
  EXPECT_EQ(names.mode, TlsPeerRule::Mode::kNames);
  EXPECT_EQ(names.patterns, (std::vector<std::string>{"*.example.net", "relay1"}));
  // Colons as `openssl x509 -fingerprint` prints them, any case.
  std::string lower, colons;
  // Builds one fingerprint of 32 bytes in two spellings: 64 lower-case digits, and upper-case
  // pairs with a colon before each pair but the first. Parsing the second must give the first, so
  // later comparisons need only one form.
  for (int i = 0; i < 32; ++i) {
    lower += "ab";
    colons += (i ? ":" : "") + std::string("AB");
  }
  const TlsPeerRule prints = TlsPeerRule::Parse("sha256:" + std::string(64, '0') + "," + colons);
  EXPECT_EQ(prints.mode, TlsPeerRule::Mode::kFingerprints);
  EXPECT_EQ(prints.patterns, (std::vector<std::string>{std::string(64, '0'), lower}));
  // A form that takes a list needs at least one entry and no empty one, as in "a,,b". A
  // fingerprint must have its full length and hold hex digits only, so "abc" and "zz..." both
  // fail.
  for (const char* bad : {"", "any", "name:", "name:a,,b", "sha256:abc", "sha256:" /* empty */,
                          "sha256:zz00000000000000000000000000000000000000000000000000000000000000"})
    EXPECT_THROW(TlsPeerRule::Parse(bad), Exception) << bad;
}

TEST(TlsPeerRule, wildcard_stays_within_one_label) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // The star never crosses a dot: "*.example.net" takes "a.example.net" but not "a.b.example.net",
  // and "example.net" lacks the label it stands for. Letter case is ignored, and a pattern without
  // a star must equal the whole name.
  const Case cases[] = {
      {"*.example.net", "a.example.net", true},    {"*.example.net", "A.EXAMPLE.NET", true},
      {"*.example.net", "a.b.example.net", false}, {"*.example.net", "example.net", false},
      {"relay*", "relay12", true},                 {"relay*", "relay1.example.net", false},
      {"web*.example.net", "web3.example.net", true}, {"exact", "exact", true},
      {"exact", "exact2", false},                  {"*", "host", true},
  };
  for (const Case& c : cases) EXPECT_EQ(TlsNameMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(TlsPeerRule, names_and_fingerprints_are_tested_against_the_list) {
  const TlsPeerRule names = TlsPeerRule::Parse("name:*.example.net");
  // One matching name among several is enough, and the empty fingerprint plays no part under a
  // name rule.
  EXPECT_TRUE(names.Accepts({"other", "a.example.net"}, ""));
  EXPECT_FALSE(names.Accepts({"a.example.org"}, ""));
  // A certificate that carries no names cannot satisfy a name rule.
  EXPECT_FALSE(names.Accepts({}, ""));
  const std::string print(64, 'c');
  const TlsPeerRule prints = TlsPeerRule::Parse("sha256:" + print);
  EXPECT_TRUE(prints.Accepts({}, print));
  // The name would pass the rule above, but a fingerprint rule is decided by the fingerprint
  // alone.
  EXPECT_FALSE(prints.Accepts({"a.example.net"}, std::string(64, 'd')));
}

}  // namespace
}  // namespace hv
