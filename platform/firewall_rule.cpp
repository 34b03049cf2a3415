// The arguments of the firewall rule, the same on every system so that
// their form is tested everywhere; only Windows runs them.
#include "platform/firewall.h"

namespace hv {

std::vector<std::string> FirewallRuleArguments(bool add, const std::string& program) {
  std::vector<std::string> args = {"advfirewall", "firewall", add ? "add" : "delete", "rule",
                                   std::string("name=") + kFirewallRuleName};
  if (add) {
    args.insert(args.end(), {"dir=in", "action=allow", "protocol=UDP", "localport=514"});
    args.push_back("program=" + program);
    args.emplace_back("enable=yes");
  } else {
    args.push_back("program=" + program);
  }
  return args;
}

}  // namespace hv
