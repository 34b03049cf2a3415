// The logger object: reads hvlogger's options into the sender and the message,
// and sends the message text or the lines of a file.
#include "logger/hvsyslog.h"

#include <optional>

#include "platform/datetime.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/read_file.h"
#include "util/HostPort.h"
#include "util/StrToInt.h"
#include "util/Text.h"
#include "util/Utils.h"

namespace hv::logger {

const std::array<std::string_view, 24> FacilityNames = {
    "kern",   "user",   "mail",     "daemon", "auth:security", "syslog", "lpr",    "news",
    "cron",   "uucp",   "authpriv", "ftp",    "ntp",           "audit",  "alart",  "cron2",
    "local0", "local1", "local2",   "local3", "local4",        "local5", "local6", "local7",
};

const std::array<std::string_view, 8> SeverityNames = {
    "emerg:panic", "alart", "crit", "error:err", "warn:warning", "notice", "info", "debug",
};

namespace {

// The position of the first entry whose keyword or alias equals word.
template <std::size_t N>
std::optional<std::size_t> FindKeyword(const std::array<std::string_view, N>& table, const std::string& word) {
  for (std::size_t i = 0; i < N; ++i) {
    if (GetField(0, ':', table[i]) == word || GetField(1, ':', table[i]) == word) return i;
  }
  return std::nullopt;
}

// The options in the order they are tested: the first whose text begins the
// trimmed argument wins, so "-help" must come before "-h" and "-is" before "-i".
enum class Option { kUsage, kVersion, kHelp, kHost, kPriority, kPidEcho, kEcho, kPid, kTag, kFile, kEnd, kNone };

Option MatchOption(std::string_view arg) {
  struct Entry {
    std::string_view text;
    Option option;
  };
  static constexpr Entry kOptions[] = {
      {"-help", Option::kHelp},  {"-h", Option::kHost}, {"-p", Option::kPriority}, {"-is", Option::kPidEcho},
      {"-si", Option::kPidEcho}, {"-s", Option::kEcho}, {"-i", Option::kPid},      {"-t", Option::kTag},
      {"-f", Option::kFile},     {"--", Option::kEnd},
  };
  std::string_view trimmed = TrimControl(arg);
  // The long options are whole words; any other word that begins with "--"
  // ends the options, as it always did.
  if (trimmed == "--help") return Option::kUsage;
  if (trimmed == "--version") return Option::kVersion;
  for (const Entry& e : kOptions) {
    if (trimmed.substr(0, e.text.size()) == e.text) return e.option;
  }
  return Option::kNone;
}

bool TakesValue(Option option) {
  return option == Option::kHost || option == Option::kPriority || option == Option::kTag || option == Option::kFile;
}

// The file's lines as a text-file reader gives them: a line ends at CR LF, LF
// or CR, and a zero byte ends the whole text. The file is read in pieces,
// reading stops at the zero byte, and each line keeps at most kMaxLineBytes,
// so /dev/zero or one endless line cannot exhaust the memory.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::string line;
  bool open_line = false;  // bytes came after the last line end
  bool after_cr = false;   // an LF right after a CR ends nothing more
  const bool read = ReadFileInChunks(path, [&](std::string_view chunk) {
    for (const char c : chunk) {
      if (c == '\0') return false;
      if (c == '\n' && after_cr) {
        after_cr = false;
        continue;
      }
      after_cr = c == '\r';
      if (c == '\r' || c == '\n') {
        lines.push_back(std::move(line));
        line.clear();
        open_line = false;
        continue;
      }
      open_line = true;
      if (line.size() < kMaxLineBytes) line.push_back(c);
    }
    return true;
  });
  if (!read) throw EFOpenError("ファイル " + path + " は開けません");
  if (open_line) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

void ParseHostPort(std::string_view value, std::string& host, std::int32_t& port) {
  HostPortText split = SplitHostPort(value);
  host = split.host;
  std::optional<std::int32_t> number = StrToIntOpt(split.port);
  if (number && *number > 0) port = *number;
}

void ParsePriority(std::string_view value, TIdSyslogFacility& facility, TIdSyslogSeverity& severity) {
  facility = sfUserLevel;
  std::string f = LowerAscii(GetField(0, '.', value));
  if (!f.empty()) {
    if (auto pos = FindKeyword(FacilityNames, f)) facility = static_cast<TIdSyslogFacility>(*pos);
  }
  severity = slNotice;
  std::string s = LowerAscii(GetField(1, '.', value));
  if (!s.empty()) {
    if (auto pos = FindKeyword(SeverityNames, s)) severity = static_cast<TIdSyslogSeverity>(*pos);
  }
}

THVSysLogger::THVSysLogger() { DataModuleCreate(); }

THVSysLogger::~THVSysLogger() { DataModuleDestroy(); }

void THVSysLogger::DataModuleCreate() {
  ShowHelp = false;
  ShowUsage = false;
  ShowVersion = false;
  StampTime = true;
  MessageFile.clear();
  MessageText.clear();
  EchoStdErr = false;
  SysLogMessage.Msg().SetPIDAvailable(false);
}

void THVSysLogger::DataModuleDestroy() {}

void THVSysLogger::ParseOptions(const std::vector<std::string>& args) {
  std::string host = "127.0.0.1";
  std::int32_t port = 514;
  std::string tag;
  TIdSyslogFacility facility = sfUserLevel;
  TIdSyslogSeverity severity = slNotice;

  std::size_t i = 0;
  for (;;) {
    ++i;
    if (i >= args.size()) break;
    Option option = MatchOption(args[i]);
    if (option == Option::kNone) break;
    if (option == Option::kEnd) {
      ++i;
      break;
    }
    if (TakesValue(option)) {
      ++i;
      // An option without its value is dropped, and so are the message words.
      if (i >= args.size()) break;
      const std::string& value = args[i];
      switch (option) {
        case Option::kHost:
          ParseHostPort(value, host, port);
          break;
        case Option::kPriority:
          ParsePriority(value, facility, severity);
          break;
        case Option::kTag:
          tag = value;
          break;
        case Option::kFile:
          MessageFile = value;
          break;
        default:
          break;
      }
      continue;
    }
    switch (option) {
      case Option::kHelp:
        ShowHelp = true;
        break;
      case Option::kUsage:
        ShowUsage = true;
        break;
      case Option::kVersion:
        ShowVersion = true;
        break;
      case Option::kPidEcho:
        SysLogMessage.Msg().SetPIDAvailable(true);
        EchoStdErr = true;
        break;
      case Option::kEcho:
        EchoStdErr = true;
        break;
      case Option::kPid:
        SysLogMessage.Msg().SetPIDAvailable(true);
        break;
      default:
        break;
    }
  }

  // Message words run to the end or to the first empty argument. Leading
  // words of blanks only leave no trace and no blank in front of the text.
  for (; i < args.size() && !args[i].empty(); ++i) {
    if (MessageText.empty()) {
      MessageText = TrimControl(args[i]);
    } else {
      MessageText += ' ';
      MessageText += args[i];
    }
  }

  syslog.SetHost(host);
  if (port <= 65535) {
    syslog.SetPort(static_cast<std::uint16_t>(port));
  } else {
    refused_port_ = port;
  }
  SysLogMessage.SetFacility(facility);
  SysLogMessage.SetSeverity(severity);
  // PIDAvailable is settled above, before the PID, which it decides to show.
  SysLogMessage.Msg().SetPID(CurrentProcessId());
  if (!tag.empty()) SysLogMessage.Msg().SetProcess(tag);
}

bool THVSysLogger::NoMessage() const { return MessageText.empty() && MessageFile.empty(); }

void THVSysLogger::SendLog(std::string& sent) {
  if (refused_port_ != 0) {
    throw EIdSocketError("Invalid port number " + std::to_string(refused_port_) + " of host \"" + syslog.Host() + "\"");
  }
  if (!MessageText.empty()) {
    SysLogMessage.Msg().SetContent(MessageText);
    syslog.SendLogMessage(SysLogMessage, StampTime);
    sent = SysLogMessage.EncodeMessage();
    return;
  }
  std::vector<std::string> lines = ReadLines(MessageFile);
  // The lines go out in batches: one look-up of the host and one system call
  // for up to kBatch datagrams, each the datagram a single send would give.
  constexpr std::size_t kBatch = 64;
  std::vector<std::string> wires;
  std::vector<std::string_view> datagrams;
  auto echo = [&](std::size_t count) {
    if (!EchoStdErr) return;
    for (std::size_t i = 0; i < count; ++i) WriteStdErr(wires[i]);
  };
  auto send_batch = [&] {
    datagrams.assign(wires.begin(), wires.end());
    std::size_t sent_count = 0;
    try {
      syslog.SendAll(datagrams.data(), datagrams.size(), &sent_count);
    } catch (...) {
      echo(sent_count);  // what went out before the failure, as single sends echoed it
      throw;
    }
    echo(wires.size());
    wires.clear();
  };
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::string_view line = TrimControl(*it);
    if (line.empty()) continue;
    SysLogMessage.Msg().SetContent(line);
    if (StampTime) SysLogMessage.SetTimeStamp(NowLocal());
    wires.push_back(SysLogMessage.EncodeMessage());
    if (wires.size() == kBatch) send_batch();
  }
  send_batch();
}

}  // namespace hv::logger
