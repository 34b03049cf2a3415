// The host-name cache: which name is logged for a sender address, and when
// the name service is asked.
#include <gtest/gtest.h>

#include "daemon_fixture.h"
#include "platform/resolver.h"

namespace hv::test {
namespace {

using HostCacheTest = DaemonTest;

TEST_F(HostCacheTest, start_up_caches_the_local_address_under_its_short_name) {
  ASSERT_EQ(daemon->HostCache.size(), 1u);
  ASSERT_NE(daemon->HostCache.Peek("192.0.2.10"), nullptr);
  EXPECT_EQ(daemon->OwnHostname(), "myhost");
  EXPECT_EQ(daemon->SysLogMessage.Hostname(), "myhost");
  EXPECT_EQ(daemon->SysLogMessage.Pri(), 46);
}

// Builds a second daemon on its own failing resolver, since the fixture's daemon has already got
// its address by now. The loop and the resolver are declared before the daemon and therefore
// outlive it.
TEST_F(HostCacheTest, a_local_name_without_an_address_starts_under_the_host_name) {
  FakeNames unresolved;
  unresolved.local_fails = true;
  EventLoop own_loop;
  THVSyslogDaemon started(own_loop, unresolved.Services());
  const std::string own = LocalShortNameOrLocalhost();
  EXPECT_FALSE(own.empty());
  // A dot is accepted only when the whole name is an IPv4 address; otherwise the name must be
  // short.
  EXPECT_EQ(own.find('.') == std::string::npos || IsDottedIPv4(own), true) << own;
  EXPECT_EQ(started.OwnHostname(), own);
  EXPECT_EQ(started.SysLogMessage.Hostname(), own);
  EXPECT_EQ(started.HostCache.size(), 0u);
}

TEST_F(HostCacheTest, asks_the_name_service_once_per_address) {
  names.names["10.0.0.7"] = "pc7.corp.lan";
  EXPECT_EQ(daemon->ResolveHostName("10.0.0.7"), "pc7.corp.lan");
  EXPECT_EQ(daemon->ResolveHostName("10.0.0.7"), "pc7.corp.lan");
  // Two calls and one look-up: the second answer came from the cache.
  EXPECT_EQ(names.lookups, 1);
  const TResolveHost& entry = *daemon->HostCache.Peek("10.0.0.7");
  EXPECT_EQ(entry.Host, "pc7");
  EXPECT_EQ(entry.Domain, "corp.lan");
  EXPECT_EQ(entry.FQDN, "pc7.corp.lan");
}

TEST_F(HostCacheTest, chooses_short_or_full_names_by_the_lists) {
  struct Case {
    const char* local_hosts;
    const char* strip_domains;
    const char* looked_up;
    const char* logged;
  };
  // The strip list is compared with the whole domain, not its ending: pc1.sub.corp.lan has the
  // domain sub.corp.lan, so an entry corp.lan leaves it full.
  const Case cases[] = {
      {"", "", "pc1.corp.lan", "pc1.corp.lan"},
      {"PC1", "", "pc1.corp.lan", "pc1"},  // without regard to case
      {"", "CORP.lan", "pc1.corp.lan", "pc1"},
      {"", "corp.lan", "pc1.sub.corp.lan", "pc1.sub.corp.lan"},
      {"x:pc1:y", "", "pc1.corp.lan", "pc1"},
      {"x::pc1", "", "pc1.corp.lan", "pc1.corp.lan"},  // the list ends at the empty field
      {"", "", "pc1", "pc1"},
      {"", "", "10.9.8.7", "10.9.8.7"},  // a dotted answer stands whole
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.looked_up);
    std::string address = "10.1.1." + std::to_string(++n);
    names.names[address] = c.looked_up;
    daemon->SetLocalHosts(c.local_hosts);
    daemon->SetStripDomains(c.strip_domains);
    EXPECT_EQ(daemon->ResolveHostName(address), c.logged);
  }
  // The eighth case: Host keeps the dotted answer whole, while Domain still holds what follows the
  // first dot.
  const TResolveHost& dotted = *daemon->HostCache.Peek("10.1.1.8");
  EXPECT_EQ(dotted.Host, "10.9.8.7");
  EXPECT_EQ(dotted.Domain, "9.8.7");
}

TEST_F(HostCacheTest, loopback_and_local_address_are_always_short) {
  daemon->SetStripDomains("nothing");
  EXPECT_EQ(daemon->ResolveHostName("127.0.0.1"), "localhost");
  // Drops the start-up entry, so that the local address has to be resolved anew.
  daemon->HostCache.clear();
  EXPECT_EQ(daemon->ResolveHostName("192.0.2.10"), "myhost");
}

TEST_F(HostCacheTest, lists_are_split_at_colons_up_to_the_first_empty_field) {
  daemon->SetLocalHosts("a:b:c");
  EXPECT_EQ(daemon->LocalHosts, (std::vector<std::string>{"a", "b", "c"}));
  // Setting a list replaces the former one; b and c must not remain.
  daemon->SetLocalHosts("a::b");
  EXPECT_EQ(daemon->LocalHosts, (std::vector<std::string>{"a"}));
  daemon->SetStripDomains(":a");
  EXPECT_TRUE(daemon->StripDomains.empty());
}

// No name is registered for this address. The failure is cached like a name, so a nameless sender
// does not cost a look-up per message.
TEST_F(HostCacheTest, a_failed_look_up_logs_the_address_and_caches_it) {
  EXPECT_EQ(daemon->ResolveHostName("10.66.0.1"), "10.66.0.1");
  EXPECT_EQ(daemon->ResolveHostName("10.66.0.1"), "10.66.0.1");
  EXPECT_EQ(names.lookups, 1);
}

TEST_F(HostCacheTest, an_expired_entry_is_looked_up_again) {
  names.names["10.0.0.8"] = "old.corp.lan";
  EXPECT_EQ(daemon->ResolveHostName("10.0.0.8"), "old.corp.lan");
  // Ages the entry instead of waiting. An age of exactly the lifetime must already count as
  // expired.
  daemon->HostCache.Peek("10.0.0.8")->LookupSeconds -= TResolveHost::kLifetimeSeconds;
  names.names["10.0.0.8"] = "new.corp.lan";
  EXPECT_EQ(daemon->ResolveHostName("10.0.0.8"), "new.corp.lan");
  EXPECT_EQ(names.lookups, 2);
  // The local address and this sender: the renewed entry takes the place of the old one.
  EXPECT_EQ(daemon->HostCache.size(), 2u);
}

TEST_F(HostCacheTest, a_failing_local_address_still_names_the_sender) {
  // Set after start-up, so only look-ups made from here on see the failure.
  names.local_fails = true;
  names.names["10.0.0.9"] = "pc9.corp.lan";
  EXPECT_EQ(daemon->ResolveHostName("10.0.0.9"), "pc9.corp.lan");
}

TEST_F(HostCacheTest, debug_text_lists_every_field) {
  names.names["10.0.0.5"] = "pc5.corp.lan";
  daemon->ResolveHostName("10.0.0.5");
  std::string text = daemon->HostCache.Peek("10.0.0.5")->DebugText();
  // A prefix comparison that stops before the time stamp's value, which changes from run to run.
  EXPECT_EQ(text.rfind("DISPLAY HOSTNAME=pc5.corp.lan, IP=10.0.0.5, FQDN=pc5.corp.lan, HOST=pc5, "
                       "DOMAIN=corp.lan, TIMESTAMP=",
                       0),
            0u)
      << text;
}

}  // namespace
}  // namespace hv::test
