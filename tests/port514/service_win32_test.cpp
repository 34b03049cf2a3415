// hvsyslogd as a Windows service: installed with its options and folder,
// started and stopped by sc.exe, logging while it runs, ending in order on
// the stop, removed again.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/process.h"
#include "support/system.h"
#include "support/temp_dir.h"
#include "support/udp_peer.h"

namespace hv::test {
namespace {

using namespace std::chrono_literals;

// The service's state, or 0 when it is not installed.
DWORD ServiceState() {
  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return 0;
  const SC_HANDLE service = OpenServiceW(manager, L"hvsyslogd", SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  const bool ok = service != nullptr && QueryServiceStatus(service, &status);
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return ok ? status.dwCurrentState : 0;
}

std::string Sc() {
  wchar_t folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  char narrow[MAX_PATH * 3] = {};
  WideCharToMultiByte(CP_UTF8, 0, folder, -1, narrow, sizeof narrow, nullptr, nullptr);
  return std::string(narrow) + "\\sc.exe";
}

TEST(WindowsService, is_installed_started_stopped_and_removed) {
  TempDir dir;
  const std::string log = dir / "all.log";
  WriteFile(dir / "syslog.conf", "\xEF\xBB\xBF*.*\t" + log + "\r\n");
  RunOptions in_dir;
  in_dir.cwd = dir.Path().string();
  in_dir.timeout = 60s;
  RunResult install = hv::test::Run(HV_SYSLOGD_PATH, {"--install-service", "-m", "0"}, in_dir);
  if (install.exit_code != 0 && install.out.find("Cannot open the service manager") != std::string::npos)
    GTEST_SKIP() << "no rights to install services here: " << install.out;
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
  EXPECT_NE(install.out.find("Service hvsyslogd installed"), std::string::npos) << install.out;
  EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_STOPPED));
  // Removed also when a step below fails.
  struct Remove {
    ~Remove() { hv::test::Run(HV_SYSLOGD_PATH, {"--uninstall-service"}); }
  } remove;

  RunOptions long_wait;
  long_wait.timeout = 60s;
  const RunResult start = hv::test::Run(Sc(), {"start", "hvsyslogd"}, long_wait);
  ASSERT_EQ(start.exit_code, 0) << start.out << start.err;
  ASSERT_TRUE(WaitUntil([] { return ServiceState() == SERVICE_RUNNING; }, 60s)) << ServiceState();

  // It logs in the folder it was installed from, with its options.
  UdpPeer sender;
  sender.SendTo("<13>Jan  1 00:00:00 host tag: from a service", 514);
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(log).find("tag: from a service\r\n") != std::string::npos; }, 30s))
      << ReadFile(log);

  const RunResult stop = hv::test::Run(Sc(), {"stop", "hvsyslogd"}, long_wait);
  EXPECT_EQ(stop.exit_code, 0) << stop.out << stop.err;
  EXPECT_TRUE(WaitUntil([] { return ServiceState() == SERVICE_STOPPED; }, 60s)) << ServiceState();
  // The same orderly end as SIGTERM: its line is the last one logged.
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(log).find("exiting on signal 15\r\n") != std::string::npos; }, 10s))
      << ReadFile(log);

  const RunResult uninstall = hv::test::Run(HV_SYSLOGD_PATH, {"--uninstall-service"}, long_wait);
  EXPECT_EQ(uninstall.exit_code, 0) << uninstall.out << uninstall.err;
  EXPECT_EQ(ServiceState(), 0u);
}

}  // namespace
}  // namespace hv::test
