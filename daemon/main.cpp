// hvsyslogd: receives syslog datagrams on UDP port 514 and routes them by the
// rules of syslog.conf. Runs until TERM or INT (on Windows Ctrl+C, Ctrl+Break,
// closing the console or the service manager's stop) ends it in order (exit
// code 0); start-up errors end it with exit code 9. On Windows it also
// registers and removes itself as a service.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/hvsyslog.h"
#include "daemon/lifecycle.h"
#include "daemon/options.h"
#include "daemon/package_steps.h"
#include "daemon/startup_error_report.h"
#include "platform/console.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "platform/service.h"
#include "platform/signals.h"
#include "util/StrToInt.h"

namespace {

// Test hook, off unless the variable is set: a mark interval in milliseconds
// so that tests can see marks without waiting minutes.
void ApplyTestMarkInterval(hv::THVSyslogDaemon& daemon) {
  const char* value = std::getenv("HVSYSLOGD_TEST_MARK_MS");
  if (value == nullptr) return;
  if (std::optional<std::int32_t> ms = hv::StrToIntOpt(value); ms && *ms >= 0) daemon.SetMarkInterval(*ms);
}

// A test hook's value in milliseconds: the variable's number, or nothing
// when it is not set (hooks are off by default).
std::optional<std::chrono::milliseconds> TestMilliseconds(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr) return std::nullopt;
  if (std::optional<std::int32_t> ms = hv::StrToIntOpt(value); ms && *ms >= 0) return std::chrono::milliseconds(*ms);
  return std::nullopt;
}

// Test hooks: the time a TCP connection has to end a message begun, and the
// time a TLS client has to end its handshake, so tests need not wait 30 s
// or 10 s.
void ApplyTestStreamDeadlines(hv::THVSyslogDaemon& daemon) {
  if (auto ms = TestMilliseconds("HVSYSLOGD_TEST_TCP_FRAME_MS")) daemon.OtherListeners().tcp_frame_deadline = *ms;
  if (auto ms = TestMilliseconds("HVSYSLOGD_TEST_TLS_HANDSHAKE_MS"))
    daemon.OtherListeners().tls_handshake_deadline = *ms;
}

// Test hook, off unless the variable is set: the clock of the daemon's
// reports runs that many times faster, so that tests see the counts told
// "once a minute" within seconds.
void ApplyTestReportClockSpeed(hv::THVSyslogDaemon& daemon) {
  const char* value = std::getenv("HVSYSLOGD_TEST_REPORT_CLOCK_SPEED");
  if (value == nullptr) return;
  const std::optional<std::int32_t> speed = hv::StrToIntOpt(value);
  if (!speed || *speed < 1) return;
  const auto start = hv::ActionHealth::Clock::now();
  daemon.ReportClock = [start, speed = *speed] { return start + (hv::ActionHealth::Clock::now() - start) * speed; };
}

// Test hook, off unless the variable is set: the time an HTTP client has to
// send its request head, in milliseconds, so tests need not wait 10 s.
void ApplyTestHttpHeaderDeadline(hv::THVSyslogDaemon& daemon) {
  const char* value = std::getenv("HVSYSLOGD_TEST_HTTP_HEADER_MS");
  if (value == nullptr) return;
  if (std::optional<std::int32_t> ms = hv::StrToIntOpt(value); ms && *ms > 0)
    daemon.Settings.http_header_deadline = std::chrono::milliseconds(*ms);
}

void ReportStartupError(const std::string& text) {
  hv::MessageBeep();
  hv::MessageBeep();
  // A service's console output goes nowhere: its error goes to the event log.
  if (hv::RunningAsService()) hv::ReportStartupErrorToEventLog(text);
  try {
    hv::ConsoleWriteStdOut(text + "\r\n");
  } catch (const std::exception&) {
  }
}

// Paths inside are UTF-8; std::filesystem takes them as such only as u8.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string CurrentFolder() {
  const std::u8string folder = std::filesystem::current_path().u8string();
  return std::string(folder.begin(), folder.end());
}

// The folders of the log files that a checked configuration names: a
// fixed path's folder, or the part of a path with properties that no value
// can leave.
std::vector<std::string> LogFolders(const hv::THVSyslogDaemon& daemon) {
  std::vector<std::string> folders;
  for (const auto& rule : daemon.Rules) {
    if (rule->Kind != hv::akFile || !rule->FilePath.Error().empty()) continue;
    const std::string& path = rule->ActionText;
    std::string folder = rule->FilePath.HasProperties() ? path.substr(0, rule->FilePath.FixedFolderLength())
                                                        : path.substr(0, path.find_last_of("\\/") + 1);
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    if (!folder.empty()) folders.push_back(folder);
  }
  return folders;
}

// The daemon from start-up to its orderly end; the process's exit code.
// A check (--check) ends after the findings, giving the log files' folders
// to `log_folders` when asked.
int RunDaemon(const hv::CommandLine& command_line, std::vector<std::string>* log_folders = nullptr) {
  std::unique_ptr<hv::THVSyslogDaemon> daemon;
  std::unique_ptr<hv::DaemonLifecycle> lifecycle;
  try {
    daemon = std::make_unique<hv::THVSyslogDaemon>();
    hv::HVSyslogDaemon = daemon.get();
    try {
      lifecycle = std::make_unique<hv::DaemonLifecycle>(*daemon);
      hv::ApplyCommandLine(*daemon, command_line);
      ApplyTestMarkInterval(*daemon);
      ApplyTestStreamDeadlines(*daemon);
      ApplyTestReportClockSpeed(*daemon);
      ApplyTestHttpHeaderDeadline(*daemon);
      if (daemon->ConfigFileName.empty()) daemon->LoadConfig("syslog.conf");
      daemon->WarnUnusedTlsOptions();
      if (daemon->Settings.check_only) {
        for (const std::string& finding : daemon->ConfigFindings) hv::ConsoleWriteStdOut(finding + "\n");
        const int code = daemon->ConfigErrors == 0 ? 0 : 1;  // warnings alone pass
        if (log_folders != nullptr) *log_folders = LogFolders(*daemon);
        lifecycle.reset();
        hv::HVSyslogDaemon = nullptr;
        daemon.reset();
        return code;
      }
      for (const std::string& finding : daemon->ConfigFindings) hv::ConsoleWriteStdErr(finding + "\n");
      daemon->ActivateListeners();
      hv::ConsoleWriteStdOut(hv::BannerText() + "\r\n");
      for (const std::string& line : daemon->ListeningLines()) hv::ConsoleWriteStdOut(line + "\r\n");
      lifecycle->Started();
      hv::ReportServiceRunning();
      // Through the rules too, so that they reach the log of a daemon without a console.
      for (const std::string& finding : daemon->ConfigFindings) daemon->LogInternal(finding);
      hv::MainLoop().Run();
    } catch (...) {
      // A check that ends in an error (no rule left) still lists what it found.
      if (daemon->Settings.check_only)
        for (const std::string& finding : daemon->ConfigFindings) hv::ConsoleWriteStdOut(finding + "\n");
      // Clean-up guard: close the sockets and free the daemon before the
      // error is reported.
      daemon->DeactivateListeners();
      lifecycle.reset();
      hv::HVSyslogDaemon = nullptr;
      daemon.reset();
      throw;
    }
  } catch (const std::exception& e) {
    ReportStartupError(e.what());
    return 9;
  }
  // Run returns only after the orderly end.
  lifecycle.reset();
  hv::HVSyslogDaemon = nullptr;
  daemon.reset();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  hv::IgnoreBrokenPipeSignal();
  std::vector<std::string> args = hv::CommandLineArguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());  // the program name
  try {
    const hv::CommandLine command_line = hv::ReadCommandLine(args);
    // Requests for information never start the daemon.
    if (command_line.help) {
      hv::ConsoleWriteStdOut(hv::UsageText());
      return 0;
    }
    if (command_line.version) {
      hv::ConsoleWriteStdOut(hv::BannerText() + "\r\n");
      return 0;
    }
    if (command_line.install_service) {
      std::vector<std::string> options;
      for (const std::string& arg : args)
        if (arg != "--install-service") options.push_back(arg);
      const std::string folder = CurrentFolder();
      // The service will read this folder's configuration with these
      // options: a configuration that --check refuses (or none at all, as in
      // the system folder where an elevated prompt starts) is refused here,
      // with the check's own texts, instead of failing every start.
      hv::CommandLine check = command_line;
      check.check = true;
      std::vector<std::string> log_folders;
      if (!hv::HasServiceManager()) hv::InstallService(folder, options);  // refused at once
      if (const int code = RunDaemon(check, &log_folders); code != 0) {
        hv::ConsoleWriteStdOut(std::string("Service ") + hv::kServiceName + " not installed: the configuration in \"" +
                               folder + "\" does not pass the check.\r\n");
        return code;
      }
      // The service's account reads its folder and writes its logs; users
      // may read them, not change or delete them.
      hv::RestrictServiceFolder(folder);
      for (const std::string& log_folder : log_folders) hv::RestrictServiceFolder(log_folder);
      hv::InstallService(folder, options);
      hv::RegisterDaemonEventSource();
      hv::ConsoleWriteStdOut(std::string("Service ") + hv::kServiceName + " installed: it runs in \"" + folder +
                             "\" and starts with the system.\r\n");
      return 0;
    }
    if (command_line.uninstall_service) {
      const bool removed = hv::UninstallService();
      hv::ConsoleWriteStdOut(std::string("Service ") + hv::kServiceName +
                             (removed ? " removed.\r\n"
                                      : " marked for deletion: it is removed once every program that holds it open "
                                        "(the Services console, the event viewer) lets it go.\r\n"));
      return 0;
    }
    // The steps of the installer package around the service it registers
    // (daemon/package_steps.h).
    if (command_line.configure_folder) {
      hv::ConsoleWriteStdOut(hv::ConfigureInstalledService(*command_line.configure_folder));
      return 0;
    }
    if (command_line.unconfigure_service) {
      hv::ConsoleWriteStdOut(hv::UnconfigureInstalledService());
      return 0;
    }
    if (command_line.service_folder) {
      const std::filesystem::path folder = PathOf(*command_line.service_folder);
      return hv::RunAsService([&] {
        std::error_code ec;
        std::filesystem::current_path(folder, ec);
        if (ec) {
          ReportStartupError("Cannot change to the folder \"" + *command_line.service_folder + "\": " + ec.message());
          return 9;
        }
        return RunDaemon(command_line);
      });
    }
    return RunDaemon(command_line);
  } catch (const std::exception& e) {
    ReportStartupError(e.what());
    return 9;
  }
}
