// What the Windows installer package cannot say in its own tables, done by
// the daemon's program as a step of the package: the service's delayed
// start and restarts, its folder's access, and the firewall rule.
#pragma once

#include <string>

namespace hv {

// Configures the service that the package registered to run in `folder`;
// gives the text to print. Raises Exception at the first step that fails
// (the package then undoes the installation).
std::string ConfigureInstalledService(const std::string& folder);

// Deletes the firewall rule; gives the text to print. Raises Exception when
// the rule cannot be deleted.
std::string UnconfigureInstalledService();

}  // namespace hv
