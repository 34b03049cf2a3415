// hvlogger: sends syslog messages built from its command line, from the lines
// of a file, or from lines typed at the console.
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logger/hvsyslog.h"
#include "logger/usage.h"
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

// Standard input in lines, read through the console layer so that a line
// typed at a Windows console arrives as UTF-8 like a piped one.
class InputLines {
 public:
  // One line without its end, which is CR LF, LF or CR, cut at
  // kMaxLineBytes (the rest is read and dropped, so endless input without a
  // line end cannot exhaust the memory); false at the end of input when
  // nothing was read.
  bool ReadLine(std::string& line) {
    line.clear();
    int c = Get();
    if (c == kEnd) return false;
    while (c != kEnd && c != '\n' && c != '\r') {
      if (line.size() < logger::kMaxLineBytes) line += static_cast<char>(c);
      c = Get();
    }
    if (c == '\r' && Peek() == '\n') Get();
    return true;
  }

 private:
  static constexpr int kEnd = -1;
  int Peek() {
    if (next_ == chunk_.size()) {
      if (ended_ || !ConsoleReadStdIn(chunk_)) {
        ended_ = true;
        return kEnd;
      }
      next_ = 0;
    }
    return static_cast<unsigned char>(chunk_[next_]);
  }
  int Get() {
    const int c = Peek();
    if (c != kEnd) ++next_;
    return c;
  }
  std::string chunk_;
  std::size_t next_ = 0;
  bool ended_ = false;
};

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
  InputLines input;
  std::string line;
  // An empty line ends the dialogue, and so does the end of input.
  while (input.ReadLine(line) && !line.empty()) {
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
    logger->ParseOptions(CommandLineArguments(argc, argv));
    if (logger->ShowUsage) {
      ConsoleWriteStdOut(logger::UsageText());
    } else if (logger->ShowVersion) {
      WriteBanner();
    } else if (logger->ShowHelp) {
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
