// Tests of name resolution: local names, dotted addresses, reverse look-up
// and the errors of names that do not resolve.
#include "platform/resolver.h"

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace hv {
namespace {

TEST(Resolver, LocalhostInAnyCaseIsTheLoopbackAddress) {
  for (const char* name : {"localhost", "LOCALHOST", "LocalHost"}) {
    EXPECT_EQ(ResolveHostAddress(name), "127.0.0.1") << name;
  }
}

// Some address parsers take a leading zero as octal, which would turn "010" into 8. Here it must
// stay 10, and padded parts such as "000" and "01" lose their zeros in the result.
TEST(Resolver, DottedAddressPartsAreReadAsDecimalNumbers) {
  EXPECT_EQ(ResolveHostAddress("192.0.2.44"), "192.0.2.44");
  EXPECT_EQ(ResolveHostAddress("010.0.0.1"), "10.0.0.1");
  EXPECT_EQ(ResolveHostAddress("127.000.000.001"), "127.0.0.1");
  EXPECT_EQ(ResolveHostAddress("127.0.0.01"), "127.0.0.1");
}

// The address differs from machine to machine, so only its form can be checked.
TEST(Resolver, NameResolvesToItsFirstIPv4Address) {
  const std::string address = ResolveHostAddress(LocalHostName());
  EXPECT_TRUE(IsDottedIPv4(address)) << address;
}

TEST(Resolver, NameThatCannotResolveRaisesASocketErrorWithTheSystemText) {
  try {
    // The ending .invalid is reserved and never registered, so the look-up fails on any network
    // that follows the standard.
    ResolveHostAddress("no-such-host.invalid");
    FAIL() << "no error";
  } catch (const EIdSocketError& e) {
    const std::string text = e.Message();
    // Searching back from position 0 can match only at the start, so this is a prefix test. The
    // system's own words after the prefix vary and are left open.
    EXPECT_EQ(text.rfind("Cannot resolve host \"no-such-host.invalid\": ", 0), 0u) << text;
    EXPECT_NE(e.LastError(), 0);
    // The prefix holds no " (", so a match must come from the text that follows it.
    EXPECT_NE(text.find(" ("), std::string::npos) << text;
  }
}

TEST(Resolver, ReverseLookupOfLoopbackGivesAName) {
  const std::string name = ReverseLookup("127.0.0.1");
  EXPECT_FALSE(name.empty());
  // A look-up that handed the number back would pass the check for an empty name, so this one is
  // needed too.
  EXPECT_FALSE(IsDottedIPv4(name)) << name;
}

TEST(Resolver, ReverseLookupWithoutANameRaisesInsteadOfGivingTheAddress) {
  // TEST-NET-1 (RFC 5737) has no registered names.
  EXPECT_THROW(ReverseLookup("192.0.2.1"), EIdSocketError);
  // Text that is no address at all raises the same type as an address without a name, so one
  // handler serves both.
  EXPECT_THROW(ReverseLookup("not an address"), EIdSocketError);
}

TEST(Resolver, LocalHostAddressIsDottedAndTheCacheAgrees) {
  const std::string address = LocalHostAddress();
  EXPECT_TRUE(IsDottedIPv4(address)) << address;
  // Asked twice, so that a kept answer is compared with the direct one as well as a fresh answer.
  EXPECT_EQ(LocalHostAddressCached(), address);
  EXPECT_EQ(LocalHostAddressCached(), address);
}

TEST(Resolver, DottedIPv4TestNeedsFourWholeNumbersUpTo255) {
  struct Row {
    const char* text;
    bool dotted;
  };
  const Row rows[] = {
      {"127.0.0.1", true}, {"0.0.0.0", true},     {"255.255.255.255", true}, {"1.2.3.004", true}, {"256.1.1.1", false},
      {"1.2.3", false},    {"1.2.3.4.5", false},  {"1..3.4", false},         {"1.2.3.", false},   {".1.2.3", false},
      {"", false},         {"a.b.c.d", false},    {" 1.2.3.4", false},       {"1.2.3.4 ", false}, {"+1.2.3.4", false},
      {"-1.2.3.4", false}, {"1.2.3.0004", false}, {"localhost", false},      {"1.2.3.4x", false}, {"999.1.1.1", false},
  };
  for (const Row& row : rows) EXPECT_EQ(IsDottedIPv4(row.text), row.dotted) << row.text;
}

}  // namespace
}  // namespace hv
