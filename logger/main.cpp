// hvlogger: sends syslog messages built from its command line, from the lines
// of a file, or from lines typed at the console.
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logger/hvsyslog.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "util/Text.h"
#include "util/Utils.h"

namespace hv {
namespace {

constexpr std::string_view kSynopsis =
    "SYNOPSIS\r\n hvlogger [-is] [-h host:port] [-f file] [-l file] [-p pri] [-t tag] [--] [message ...]\r\n";
constexpr std::string_view kReadme = "For more information, see readme.txt or readme_jp.txt(JAPANESE).";
constexpr std::string_view kPrompt = "\r\nto exit, hit return or Ctrl+c\r\n";
constexpr std::string_view kConfirmation = "\r\nOK. message sent.\r\nto exit, hit return or Ctrl+c\r\n";

// Every console text ends with CR LF of its own.
void WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  ConsoleWriteStdOut(line);
}

void WriteBanner() {
  std::string path = OwnProgramPath();
  WriteLine("\r\n" + FileProductName(path) + " ver." + FileProductVersion(path) + "\r\n");
  WriteLine(std::string(kMakerLine) + "\r\n");
}

// One line without its end, which is CR LF, LF or CR; false at the end of
// input when nothing was read.
bool ReadLine(std::istream& in, std::string& line) {
  line.clear();
  int c = in.get();
  if (c == std::char_traits<char>::eof()) return false;
  while (c != std::char_traits<char>::eof() && c != '\n' && c != '\r') {
    line += static_cast<char>(c);
    c = in.get();
  }
  if (c == '\r' && in.peek() == '\n') in.get();
  return true;
}

// Sends the current message and echoes its wire text under "-s". A text read
// from a file echoes each line itself and hands back nothing to echo here.
void SendOnce(logger::THVSysLogger& logger) {
  std::string sent;
  logger.SendLog(sent);
  if (logger.EchoStdErr && !sent.empty()) WriteStdErr(sent);
}

void Interactive(logger::THVSysLogger& logger) {
  WriteBanner();
  WriteLine(kSynopsis);
  WriteLine(kPrompt);
  std::string line;
  // An empty line ends the dialogue, and so does the end of input.
  while (ReadLine(std::cin, line) && !line.empty()) {
    if (TrimControl(line).empty()) continue;
    logger.MessageText = line;
    SendOnce(logger);
    WriteLine(kConfirmation);
  }
}

int Main(int argc, char** argv) {
  // A reader of standard output that went away makes the write fail, which
  // ends the program like any other error, with code 9.
  IgnoreBrokenPipeSignal();
  try {
    auto logger = std::make_unique<logger::THVSysLogger>();
    logger->ParseOptions(std::vector<std::string>(argv, argv + argc));
    if (logger->ShowHelp) {
      WriteBanner();
      WriteLine(kSynopsis);
      WriteLine(kReadme);
    } else if (logger->NoMessage()) {
      Interactive(*logger);
    } else {
      SendOnce(*logger);
    }
    return 0;
  } catch (const std::exception& e) {
    try {
      WriteLine(e.what());
    } catch (const std::exception&) {
      // Standard output is gone; the exit code still tells.
    }
    return 9;
  }
}

}  // namespace
}  // namespace hv

int main(int argc, char** argv) { return hv::Main(argc, argv); }
