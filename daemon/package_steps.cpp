// The installer package's steps around the service, in the order a package
// runs them: after the service is registered and before it is started.
#include "daemon/package_steps.h"

#include "platform/firewall.h"
#include "platform/service.h"

namespace hv {

std::string ConfigureInstalledService(const std::string& folder) {
  ConfigureServiceRecovery();
  // The service's account writes the logs below it; users may only read.
  RestrictServiceFolder(folder);
  AddFirewallRule();
  return std::string("Service ") + kServiceName + " configured: delayed start, restart after a crash, folder \"" +
         folder + "\", firewall rule \"" + kFirewallRuleName + "\".\r\n";
}

std::string UnconfigureInstalledService() {
  DeleteFirewallRule();
  return std::string("Firewall rule \"") + kFirewallRuleName + "\" deleted.\r\n";
}

}  // namespace hv
