// The firewall rule on Windows, made by the system's netsh.exe from the
// system folder (never one found on the search path), run without a shell,
// its arguments quoted one by one.
#include "platform/errors.h"
#include "platform/firewall.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/win32_text.h"

namespace hv {
namespace {

// Runs netsh with `args` and waits (a minute at most); raises Exception
// unless it ends with exit code 0.
void RunNetsh(const std::vector<std::string>& args) {
  wchar_t system_folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(system_folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    throw Exception(SystemErrorText("Cannot find the system folder", static_cast<int>(::GetLastError())));
  const std::wstring program = std::wstring(system_folder) + L"\\netsh.exe";
  std::wstring command = QuoteArgument(program);
  for (const std::string& arg : args) command += L" " + QuoteArgument(Utf8ToWide(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
    throw Exception(SystemErrorText("Cannot run " + WideToUtf8(program), static_cast<int>(::GetLastError())));
  ::CloseHandle(process.hThread);
  const DWORD waited = ::WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 1;
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(process.hProcess, 1);
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  if (waited != WAIT_OBJECT_0) throw Exception("netsh " + args[2] + " rule did not end within a minute");
  if (code != 0) throw Exception("netsh " + args[2] + " rule \"" + kFirewallRuleName + "\" ended with code " +
                                 std::to_string(code));
}

}  // namespace

void AddFirewallRule() {
  const std::string program = OwnProgramPath();
  // A rule again on reinstallation replaces the one before.
  try {
    RunNetsh(FirewallRuleArguments(false, program));
  } catch (const Exception&) {
  }
  RunNetsh(FirewallRuleArguments(true, program));
}

void DeleteFirewallRule() { RunNetsh(FirewallRuleArguments(false, OwnProgramPath())); }

}  // namespace hv
