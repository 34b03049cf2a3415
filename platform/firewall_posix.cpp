// POSIX systems here keep their firewall to the administrator (nftables):
// the daemon's package adds no rule.
#include "platform/errors.h"
#include "platform/firewall.h"

namespace hv {

namespace {
const char* const kNoRule = "The firewall rule is a Windows feature: on Linux open UDP port 514 in nftables";
}  // namespace

void AddFirewallRule() { throw Exception(kNoRule); }

void DeleteFirewallRule() { throw Exception(kNoRule); }

}  // namespace hv
