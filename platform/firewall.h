// The system firewall's rule that lets syslog datagrams reach the service:
// added by the installer package's step, removed with the program. The
// rule is made by the system's own firewall tool (netsh) from a fixed list
// of arguments; no shell and no outside text takes part.
#pragma once

#include <string>
#include <vector>

namespace hv {

// The rule's name, as the firewall's console lists it.
inline constexpr const char* kFirewallRuleName = "hvsyslogd syslog (UDP 514)";

// The firewall tool's arguments (after its name) that add the inbound rule
// for UDP port 514 to `program`, or delete the rules of that name and
// program.
std::vector<std::string> FirewallRuleArguments(bool add, const std::string& program);

// Adds (or deletes) the rule for this program file. Raises Exception naming
// the tool and its exit code when the tool cannot run or fails; where the
// system has no such firewall (POSIX) it raises at once.
void AddFirewallRule();
void DeleteFirewallRule();

}  // namespace hv
