// The text of hvlogger --help: every option the command line reads.
#include "logger/usage.h"

namespace hv::logger {

// Returns the whole help as one literal joined from adjacent strings. Main writes it as it is,
// without the CR LF that WriteLine would add, so the text brings its own line ends, the last one
// included. Nothing ties it to the parser: a change to the options in MatchOption, the defaults in
// ParseOptions or the exit codes in Main has to be repeated here by hand.
std::string UsageText() {
  // A piece that lacks its "\n" runs into the next line of the help.
  return "Usage: hvlogger [OPTION]... [--] [MESSAGE]...\n"
         "Sends a syslog message over UDP: the MESSAGE words joined by one blank, or\n"
         "the lines of a file, or else each line typed at the console until an empty one.\n"
         "Options come first; the first word that is not an option begins the message.\n"
         "\n"
         "  -p FACILITY.SEVERITY    priority, for example local3.err (default user.notice)\n"
         "  -t TAG                  tag in front of the text (letters and digits)\n"
         "  -i                      put the process id after the tag: TAG[PID]:\n"
         "  -s                      also write each message sent to standard error\n"
         "  -is, -si                both -i and -s\n"
         "  -h HOST:PORT            destination (default 127.0.0.1:514); a missing or\n"
         "                          invalid port keeps 514; IPv6 in brackets: [::1]:514\n"
         "  -f FILE                 send the non-blank lines of FILE, the last line first\n"
         "  --                      end of the options: what follows is the message\n"
         "  -help                   print the banner and the synopsis, send nothing\n"
         "  --help                  print this help and exit\n"
         "  --version               print the banner and exit\n"
         "\n"
         "Exit code 0 after a normal end, 9 after an error (its text is printed).\n";
}

}  // namespace hv::logger
