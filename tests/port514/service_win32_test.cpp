// hvsyslogd as a Windows service: installed with its options and folder,
// started and stopped by sc.exe, logging while it runs, ending in order on
// the stop, removed again.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

// A service installed from a temporary folder by the test, removed at its
// end; skipped where the test has no rights to install services.
class InstalledService : public ::testing::Test {
 protected:
  InstalledService() {
    in_dir.cwd = dir.Path().string();
    in_dir.timeout = 60s;
  }
  ~InstalledService() override {
    if (installed) hv::test::Run(HV_SYSLOGD_PATH, {"--uninstall-service"});
  }
  // Writes syslog.conf and installs; a fatal failure or a skip ends the test.
  void Install(const std::string& config) {
    WriteFile(dir / "syslog.conf", config);
    const RunResult install = hv::test::Run(HV_SYSLOGD_PATH, {"--install-service"}, in_dir);
    if (install.exit_code != 0 && install.out.find("Cannot open the service manager") != std::string::npos)
      GTEST_SKIP() << "no rights to install services here: " << install.out;
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    installed = true;
  }

  TempDir dir;
  RunOptions in_dir;
  bool installed = false;
};

#define HV_INSTALL(config)                  \
  ASSERT_NO_FATAL_FAILURE(Install(config)); \
  if (IsSkipped()) return

// The access that the service's folders get: the rights of the entry for
// a well-known account ("BU", "LS"), or 0 without one.
DWORD RightsOf(const std::string& folder, WELL_KNOWN_SID_TYPE account, bool& protected_list) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  const std::wstring path = std::filesystem::path(std::u8string(folder.begin(), folder.end())).wstring();
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS)
    return 0;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  protected_list = (control & SE_DACL_PROTECTED) != 0;
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof sid;
  CreateWellKnownSid(account, nullptr, sid, &sid_size);
  DWORD rights = 0;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (GetAce(dacl, i, reinterpret_cast<void**>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
        EqualSid(&ace->SidStart, sid))
      rights |= ace->Mask;
  }
  LocalFree(descriptor);
  return rights;
}

// Least rights: the service runs as LocalService, not LocalSystem; its
// folder and its log files' folder let that account write and users only
// read. Wine records the account but runs every account as the one Unix
// user, and keeps a folder's access list only where the file system takes
// extended attributes (not here): the lists are checked where they are kept.
TEST_F(InstalledService, runs_as_local_service_in_folders_that_users_may_only_read) {
  const std::string logs = dir / "logs";
  HV_INSTALL("*.*\t" + logs + "\\all.log\r\n*.*\t" + logs + "\\%HOSTNAME%\\x.log\r\n");

  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  const SC_HANDLE service = OpenServiceW(manager, L"hvsyslogd", SERVICE_QUERY_CONFIG);
  std::vector<BYTE> buffer(8192);
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                                  static_cast<DWORD>(buffer.size()), &needed));
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  const wchar_t* account = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data())->lpServiceStartName;
  EXPECT_TRUE(account != nullptr && std::wstring(account) == L"NT AUTHORITY\\LocalService");

  bool kept = false;
  RightsOf(dir.Path().string(), WinBuiltinUsersSid, kept);
  if (!kept && !WineVersion().empty()) GTEST_SKIP() << "Wine keeps no access list on this file system";
  for (const std::string& folder : {dir.Path().string(), logs}) {
    SCOPED_TRACE(folder);
    bool protected_list = false;
    const DWORD users = RightsOf(folder, WinBuiltinUsersSid, protected_list);
    EXPECT_TRUE(protected_list) << "inherits the parent's entries";
    EXPECT_EQ(users & (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE),
              static_cast<DWORD>(FILE_GENERIC_READ | FILE_GENERIC_EXECUTE));
    EXPECT_EQ(users & (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER), 0u)
        << std::hex << users;
    const DWORD service_account = RightsOf(folder, WinLocalServiceSid, protected_list);
    EXPECT_EQ(service_account & (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE),
              static_cast<DWORD>(FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE))
        << std::hex << service_account;
  }
}

// The folder an elevated prompt starts in holds no syslog.conf: installing
// there would give a service that fails every start. Refused, as is a
// configuration that --check refuses, with the check's own texts.
TEST(WindowsService, install_refuses_a_folder_whose_configuration_fails_the_check) {
  TempDir dir;
  RunOptions in_dir;
  in_dir.cwd = dir.Path().string();
  in_dir.timeout = 60s;
  const RunResult none = hv::test::Run(HV_SYSLOGD_PATH, {"--install-service"}, in_dir);
  EXPECT_EQ(none.exit_code, 9) << none.out << none.err;
  EXPECT_NE(none.out.find(" - Configuration file not found.\r\nhvsyslogd: syslog.conf: "), std::string::npos)
      << none.out;
  EXPECT_NE(none.out.find("Service hvsyslogd not installed: the configuration in \""), std::string::npos) << none.out;
  EXPECT_EQ(ServiceState(), 0u);

  WriteFile(dir / "syslog.conf", "*.*\t" + (dir / "all.log") + "\r\nkernel.*\tSTDOUT\r\n");
  const RunResult check = hv::test::Run(HV_SYSLOGD_PATH, {"--check"}, in_dir);
  ASSERT_EQ(check.exit_code, 1) << check.out;
  const RunResult bad = hv::test::Run(HV_SYSLOGD_PATH, {"--install-service"}, in_dir);
  EXPECT_EQ(bad.exit_code, 1) << bad.out << bad.err;
  EXPECT_EQ(bad.out.substr(0, check.out.size()), check.out);
  EXPECT_NE(bad.out.find("not installed"), std::string::npos) << bad.out;
  EXPECT_EQ(ServiceState(), 0u);
}

// A service that another program holds open (the Services console, here
// this test) is only marked for deletion: the uninstall says so.
TEST_F(InstalledService, uninstall_says_marked_for_deletion_while_the_service_is_held_open) {
  HV_INSTALL("*.*\t" + (dir / "all.log") + "\r\n");

  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, nullptr);
  const SC_HANDLE held = OpenServiceW(manager, L"hvsyslogd", SERVICE_QUERY_STATUS);
  ASSERT_NE(held, nullptr);
  const RunResult marked = hv::test::Run(HV_SYSLOGD_PATH, {"--uninstall-service"}, in_dir);
  installed = false;
  CloseServiceHandle(held);
  CloseServiceHandle(manager);
  EXPECT_EQ(marked.exit_code, 0) << marked.out << marked.err;
  EXPECT_NE(marked.out.find("Service hvsyslogd marked for deletion"), std::string::npos) << marked.out;
  EXPECT_TRUE(WaitUntil([] { return ServiceState() == 0; }, 10s)) << "still there once let go";
}

// A start-up error of the service (its configuration went away after the
// install) ends it with exit code 9, and its text goes to the Application
// event log. Wine takes the entry but keeps none to read back: here the
// service's end is checked; the entry's call and text are checked by
// tests/daemon/startup_error_report_test.cpp.
TEST_F(InstalledService, a_start_up_error_stops_the_service_with_its_code) {
  HV_INSTALL("*.*\t" + (dir / "all.log") + "\r\n");
  std::filesystem::remove(dir / "syslog.conf");

  RunOptions long_wait;
  long_wait.timeout = 60s;
  hv::test::Run(Sc(), {"start", "hvsyslogd"}, long_wait);
  ASSERT_TRUE(WaitUntil([] { return ServiceState() == SERVICE_STOPPED; }, 60s)) << ServiceState();
  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  const SC_HANDLE service = OpenServiceW(manager, L"hvsyslogd", SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  EXPECT_TRUE(QueryServiceStatus(service, &status));
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(status.dwServiceSpecificExitCode, 9u);
}

}  // namespace
}  // namespace hv::test
