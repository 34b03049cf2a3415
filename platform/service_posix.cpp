// POSIX systems have no service manager of this kind: systemd runs the
// daemon as a plain process and signals end it.
#include "platform/errors.h"
#include "platform/service.h"

namespace hv {

namespace {
const char* const kNoServices = "Services are a Windows feature: on Linux run hvsyslogd under systemd";
}  // namespace

bool HasServiceManager() { return false; }

void InstallService(const std::string&, const std::vector<std::string>&) { throw Exception(kNoServices); }

void ConfigureServiceRecovery() { throw Exception(kNoServices); }

void RestrictServiceFolder(const std::string&) { throw Exception(kNoServices); }

bool UninstallService() { throw Exception(kNoServices); }

int RunAsService(const std::function<int()>&) { throw Exception(kNoServices); }

bool RunningAsService() { return false; }

void ReportServiceRunning() {}

}  // namespace hv
