// hvsyslogd as a Windows service. The service manager calls ServiceMain on a
// thread of its own, which runs the whole daemon; stop and shut-down arrive
// on the dispatcher's thread and only post the orderly end to the loop.
#include <signal.h>

#include <atomic>

#include "platform/errors.h"
#include "platform/process.h"
#include "platform/service.h"
#include "platform/signals.h"
#include "platform/system_error.h"
#include "platform/win32_text.h"

namespace hv {
namespace {

SERVICE_STATUS_HANDLE g_status_handle = nullptr;
SERVICE_STATUS g_status{};
const std::function<int()>* g_daemon = nullptr;
int g_exit_code = 0;
std::atomic<bool> g_in_service{false};

void SetServiceState(DWORD state, DWORD wait_hint_ms = 0) {
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  g_status.dwWaitHint = wait_hint_ms;
  if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING)
    ++g_status.dwCheckPoint;
  else
    g_status.dwCheckPoint = 0;
  ::SetServiceStatus(g_status_handle, &g_status);
}

DWORD WINAPI ServiceControl(DWORD control, DWORD, LPVOID, LPVOID) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      // The orderly end may wait for TCP targets (two seconds) before the
      // files are closed.
      SetServiceState(SERVICE_STOP_PENDING, 10000);
      RequestTermination(SIGTERM);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

// A service has no console: its standard handles are empty, and the daemon's
// banner and port line would fail to be written. They go to NUL instead.
void GiveStandardHandlesSomewhereToGo() {
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE current = ::GetStdHandle(which);
    if (current != nullptr && current != INVALID_HANDLE_VALUE) continue;
    const HANDLE nul =
        ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (nul != INVALID_HANDLE_VALUE) ::SetStdHandle(which, nul);
  }
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  const std::wstring name = Utf8ToWide(kServiceName);
  g_status_handle = ::RegisterServiceCtrlHandlerExW(name.c_str(), ServiceControl, nullptr);
  if (g_status_handle == nullptr) return;
  SetServiceState(SERVICE_START_PENDING, 30000);
  GiveStandardHandlesSomewhereToGo();
  g_exit_code = (*g_daemon)();
  if (g_exit_code != 0) {
    g_status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    g_status.dwServiceSpecificExitCode = static_cast<DWORD>(g_exit_code);
  }
  SetServiceState(SERVICE_STOPPED);
}

// A handle of the service manager that closes itself.
class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE h) : h_(h) {}
  ~ServiceHandle() {
    if (h_ != nullptr) ::CloseServiceHandle(h_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE get() const { return h_; }

 private:
  SC_HANDLE h_;
};

[[noreturn]] void RaiseServiceError(const std::string& what) {
  throw Exception(SystemErrorText(what, static_cast<int>(::GetLastError())));
}

// A syslog daemon is no part of booting: it starts after the system's own
// automatic services. A crash (an end without SERVICE_STOPPED) restarts it
// after a minute, every time, the count reset after a day; a start-up error
// (exit code 9, a configuration to mend) does not.
// A service manager that does not know a setting (ERROR_INVALID_LEVEL: Wine's
// knows no delayed start) runs the service without it, which is no reason to
// refuse the installation; any other failure is.
void SetDelayedStartAndRestarts(SC_HANDLE service) {
  SERVICE_DELAYED_AUTO_START_INFO delayed{TRUE};
  if (!::ChangeServiceConfig2W(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed) &&
      ::GetLastError() != ERROR_INVALID_LEVEL)
    RaiseServiceError("Cannot delay the start of the service " + std::string(kServiceName));
  SC_ACTION restarts[3] = {{SC_ACTION_RESTART, 60000}, {SC_ACTION_RESTART, 60000}, {SC_ACTION_RESTART, 60000}};
  SERVICE_FAILURE_ACTIONSW actions{};
  actions.dwResetPeriod = 24 * 60 * 60;
  actions.cActions = 3;
  actions.lpsaActions = restarts;
  if (!::ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions) &&
      ::GetLastError() != ERROR_INVALID_LEVEL)
    RaiseServiceError("Cannot set the restarts of the service " + std::string(kServiceName));
}

}  // namespace

bool HasServiceManager() { return true; }

void InstallService(const std::string& folder, const std::vector<std::string>& options) {
  std::wstring command =
      QuoteArgument(Utf8ToWide(OwnProgramPath())) + L" " + Utf8ToWide(kServiceRunOption) + L" " + QuoteArgument(Utf8ToWide(folder));
  for (const std::string& option : options) command += L" " + QuoteArgument(Utf8ToWide(option));
  const ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (manager.get() == nullptr) RaiseServiceError("Cannot open the service manager");
  const std::wstring name = Utf8ToWide(kServiceName);
  // A built-in account has no password: the empty one.
  const std::wstring account = Utf8ToWide(kServiceAccount);
  const ServiceHandle service(::CreateServiceW(manager.get(), name.c_str(), L"Halvorn syslogd", SERVICE_ALL_ACCESS,
                                               SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                               command.c_str(), nullptr, nullptr, nullptr, account.c_str(), L""));
  if (service.get() == nullptr) RaiseServiceError("Cannot install the service " + std::string(kServiceName));
  wchar_t description[] = L"Receives syslog messages and routes them by the rules of syslog.conf.";
  SERVICE_DESCRIPTIONW text{description};
  ::ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &text);
  try {
    SetDelayedStartAndRestarts(service.get());
  } catch (const Exception&) {
    ::DeleteService(service.get());  // nothing half-done
    throw;
  }
}

void ConfigureServiceRecovery() {
  const ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (manager.get() == nullptr) RaiseServiceError("Cannot open the service manager");
  const std::wstring name = Utf8ToWide(kServiceName);
  // Restarting on failure needs SERVICE_START besides the configuration right.
  const ServiceHandle service(::OpenServiceW(manager.get(), name.c_str(), SERVICE_CHANGE_CONFIG | SERVICE_START));
  if (service.get() == nullptr) RaiseServiceError("Cannot open the service " + std::string(kServiceName));
  SetDelayedStartAndRestarts(service.get());
}

bool UninstallService() {
  const ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (manager.get() == nullptr) RaiseServiceError("Cannot open the service manager");
  const std::wstring name = Utf8ToWide(kServiceName);
  {
    const ServiceHandle service(
        ::OpenServiceW(manager.get(), name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (service.get() == nullptr) RaiseServiceError("Cannot open the service " + std::string(kServiceName));
    SERVICE_STATUS status{};
    if (::ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
      // Its orderly end closes the log files; removed only after it (20 s at most).
      for (int i = 0; i < 200 && status.dwCurrentState != SERVICE_STOPPED; ++i) {
        ::Sleep(100);
        if (!::QueryServiceStatus(service.get(), &status)) break;
      }
    }
    if (!::DeleteService(service.get())) {
      if (::GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE) return false;
      RaiseServiceError("Cannot remove the service " + std::string(kServiceName));
    }
  }
  // The manager removes a deleted service once its last handle is closed
  // (ours is): one that still opens is only marked for deletion.
  const ServiceHandle still_there(::OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
  return still_there.get() == nullptr;
}

int RunAsService(const std::function<int()>& daemon) {
  g_daemon = &daemon;
  g_in_service = true;
  std::wstring name = Utf8ToWide(kServiceName);
  SERVICE_TABLE_ENTRYW table[] = {{name.data(), ServiceMain}, {nullptr, nullptr}};
  // Returns once the service has stopped.
  const BOOL dispatched = ::StartServiceCtrlDispatcherW(table);
  const DWORD error = ::GetLastError();
  g_in_service = false;
  g_daemon = nullptr;
  if (!dispatched)
    throw Exception(
        SystemErrorText(std::string(kServiceRunOption) + " is for the service manager alone", static_cast<int>(error)));
  return g_exit_code;
}

bool RunningAsService() { return g_in_service; }

void ReportServiceRunning() {
  if (g_in_service && g_status_handle != nullptr) SetServiceState(SERVICE_RUNNING);
}

}  // namespace hv
