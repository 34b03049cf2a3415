// The logger's module: the THVSysLogger object that turns hvlogger's command
// line into a syslog message and sends it, and the parsers of its option values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "syslog/IdSysLog.h"
#include "syslog/IdSysLogMessage.h"

// The daemon keeps keyword tables of the same names that differ from these, so
// the logger's live in a namespace of their own.
namespace hv::logger {

// Longest line that is read from a file or the console; the rest of a longer
// line is skipped (a datagram carries at most 1024 bytes anyway).
inline constexpr std::size_t kMaxLineBytes = std::size_t{64} * 1024;

// Keyword tables indexed by the ordinal of the facility or severity; an entry
// is "keyword" or "keyword:alias". Position 15 is "cron2" here.
extern const std::array<std::string_view, 24> FacilityNames;
extern const std::array<std::string_view, 8> SeverityNames;

// "host:port": Host becomes the text before the first ':' (even when empty);
// Port changes only when the text after it reads as a whole number above 0.
void ParseHostPort(std::string_view value, std::string& host, std::int32_t& port);

// "facility.severity", case-insensitive: each part that names a table entry
// (keyword or alias) sets its half; a missing or unknown part gives user or
// notice.
void ParsePriority(std::string_view value, TIdSyslogFacility& facility, TIdSyslogSeverity& severity);

class THVSysLogger {
 public:
  // Creating the message looks up the local host's address; that can fail.
  THVSysLogger();
  ~THVSysLogger();
  THVSysLogger(const THVSysLogger&) = delete;
  THVSysLogger& operator=(const THVSysLogger&) = delete;

  TIdSysLog syslog;
  TIdSysLogMessage SysLogMessage;

  bool ShowHelp = false;     // -help: banner, synopsis and the readme line
  bool ShowUsage = false;    // --help: every option, one per line
  bool ShowVersion = false;  // --version: the banner
  bool StampTime = true;     // every message carries the time it is sent
  bool EchoStdErr = false;
  std::string MessageText;
  std::string MessageFile;

  void DataModuleCreate();
  void DataModuleDestroy();

  // args[0] is the program name. Options first, then the message words; the
  // options never fail, a value that makes no sense keeps the default.
  void ParseOptions(const std::vector<std::string>& args);
  bool NoMessage() const;

  // Sends MessageText, or else every non-blank line of MessageFile from the
  // last to the first. For MessageText, sent becomes its wire text; for file
  // lines it is left alone: they go out in batches of datagrams, and under
  // EchoStdErr each line's wire text goes to standard error once its batch is
  // sent. Raises EFOpenError when the file
  // cannot be read, before anything is sent, and EIdSocketError when "-h"
  // gave a port above 65535.
  void SendLog(std::string& sent);

 private:
  // A port from "-h" that no UDP port can carry (above 65535); 0 when none.
  // Sending to it is refused instead of sending to the port it would wrap to.
  std::int32_t refused_port_ = 0;
};

}  // namespace hv::logger
