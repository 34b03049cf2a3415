// The command line of hvsyslogd: the single-letter options, which keep their
// historical meaning, and the GNU long options. Both kinds are read in one
// pass and applied in the order given.
//
// To add an option, add an entry to the table in daemon/options.cpp: its
// name, the name of its value (or none), its line of --help, and the
// function that applies it. --help lists every entry.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hv {

class THVSyslogDaemon;

struct LongOption {
  const char* name;        // "--pidfile"
  const char* value_name;  // "PATH"; nullptr when the option takes no value
  const char* help;        // one line, or several separated by "\n"
  void (*apply)(THVSyslogDaemon& daemon, const std::string& value);
};

// Every long option, in the order --help lists them.
const std::vector<LongOption>& LongOptions();

// One option of a command line with its value, in command-line order.
struct CommandLineStep {
  std::string option;
  std::string value;
  const LongOption* long_option = nullptr;  // null for a single-letter option
};

struct CommandLine {
  std::vector<CommandLineStep> steps;
  bool help = false;                          // --help anywhere: print the usage, exit 0
  bool version = false;                       // --version anywhere: print the banner, exit 0
  bool check = false;                         // --check anywhere: report the configuration's findings
  bool install_service = false;               // --install-service: register the service, exit
  bool uninstall_service = false;             // --uninstall-service: remove the service, exit
  std::optional<std::string> service_folder;  // --run-as-service FOLDER
  std::optional<std::string> configure_folder;  // --configure-service FOLDER: an installer's step, exit
  bool unconfigure_service = false;             // --unconfigure-service: its undoing, exit
};

// Splits the arguments (without the program name) into options and values.
// A single-letter option that lacks its value ends the reading there, and
// any other argument that is not an option is ignored. Raises Exception for
// an unknown long option or one without its value.
CommandLine ReadCommandLine(const std::vector<std::string>& args);

// Applies the steps in order. -f loads its file when met; -v raises the
// banner as a start-up error.
void ApplyCommandLine(THVSyslogDaemon& daemon, const CommandLine& command_line);

// The text of --help: every option with its line.
std::string UsageText();

}  // namespace hv
