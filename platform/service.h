// hvsyslogd as a Windows service: registering and removing it, and running
// the daemon under the service manager, which stops it through
// RequestTermination (platform/signals.h) like any request to end. POSIX
// systems have no such manager here: systemd runs the daemon as it is.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace hv {

// The service's name in the service manager.
inline constexpr const char* kServiceName = "hvsyslogd";

// The option that the service's command line begins with; the working
// folder follows it, then the daemon's options.
inline constexpr const char* kServiceRunOption = "--run-as-service";

// The account the service runs as: a built-in one with the rights of an
// ordinary user, not LocalSystem.
inline constexpr const char* kServiceAccount = "NT AUTHORITY\\LocalService";

// False where the system has no service manager of this kind (POSIX): the
// service options are refused at once there.
bool HasServiceManager();

// Registers the service, started automatically with the system, so that it
// runs this program in `folder` with `options`, as kServiceAccount. Raises Exception with the
// system's text when it cannot (no administrator rights, the name in use).
void InstallService(const std::string& folder, const std::vector<std::string>& options);

// Sets what the service manager does with the installed service beyond
// starting it with the system: the start is delayed until the system's own
// automatic services have started, and a failure (an end without a stop
// request) restarts it after a minute, each time, the count reset after a
// day. Raises Exception with the system's text when it cannot.
void ConfigureServiceRecovery();

// Sets the access of a folder that the service uses (its configuration's,
// its log files'), making it when missing: the system and administrators
// may do anything, the service's account may read, write and replace files
// (rotation), ordinary users may only read; nothing is inherited from the
// parent folder, and files inside take the same rules. A drive's root is
// left as it is. Raises Exception with the system's text when it cannot.
void RestrictServiceFolder(const std::string& folder);

// Stops the service when it runs, waits for its end and deletes it. True
// when it is gone; false when the service manager only marked it for
// deletion (another program still holds it open; it goes when they let go).
// Raises Exception when it cannot (not installed, no rights).
bool UninstallService();

// Runs `daemon` (start-up, loop, orderly end; its result is the exit code)
// as the service, on the thread the service manager gives it, and returns
// its exit code once the service has stopped. Raises Exception when the
// process was not started by the service manager.
int RunAsService(const std::function<int()>& daemon);

// True inside RunAsService.
bool RunningAsService();

// Tells the service manager that the daemon runs and takes stop requests
// (after its port line); does nothing outside a service.
void ReportServiceRunning();

}  // namespace hv
