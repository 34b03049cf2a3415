// hvsyslogd: receives syslog datagrams on UDP port 514 and routes them by the
// rules of syslog.conf. Runs until TERM or INT ends it in order (exit code 0);
// start-up errors end it with exit code 9.
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/hvsyslog.h"
#include "daemon/lifecycle.h"
#include "daemon/options.h"
#include "platform/console.h"
#include "platform/event_loop.h"
#include "platform/process.h"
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

void ReportStartupError(const std::string& text) {
  hv::MessageBeep();
  hv::MessageBeep();
  try {
    hv::ConsoleWriteStdOut(text + "\r\n");
  } catch (const std::exception&) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  hv::IgnoreBrokenPipeSignal();
  std::vector<std::string> args = hv::CommandLineArguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());  // the program name
  std::unique_ptr<hv::THVSyslogDaemon> daemon;
  std::unique_ptr<hv::DaemonLifecycle> lifecycle;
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
    daemon = std::make_unique<hv::THVSyslogDaemon>();
    hv::HVSyslogDaemon = daemon.get();
    try {
      lifecycle = std::make_unique<hv::DaemonLifecycle>(*daemon);
      hv::ApplyCommandLine(*daemon, command_line);
      ApplyTestMarkInterval(*daemon);
      if (daemon->ConfigFileName.empty()) daemon->LoadConfig("syslog.conf");
      if (daemon->Settings.check_only) {
        for (const std::string& finding : daemon->ConfigFindings) hv::ConsoleWriteStdOut(finding + "\n");
        const int code = daemon->ConfigFindings.empty() ? 0 : 1;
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
      // Through the rules too, so that they reach the log of a daemon without a console.
      for (const std::string& finding : daemon->ConfigFindings) daemon->LogInternal(finding);
      hv::MainLoop().Run();
    } catch (...) {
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
