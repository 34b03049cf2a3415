// The daemon object's frame: creation, destruction, the debug log, the mark
// interval, the command line and the banner.
#include "daemon/hvsyslog.h"

#include <cstdio>
#include <limits>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/resolver.h"
#include "util/StrToInt.h"
#include "util/Utils.h"

namespace hv {

THVSyslogDaemon* HVSyslogDaemon = nullptr;

namespace {
constexpr std::int32_t kDefaultMarkMinutes = 20;
}  // namespace

DaemonServices DaemonServices::System() {
  return DaemonServices{[](const std::string& address) { return ReverseLookup(address); },
                        [] { return LocalHostAddress(); }};
}

THVSyslogDaemon::THVSyslogDaemon(EventLoop& loop, DaemonServices services)
    : syslogd(loop), Timer(loop), RepeatTimer(loop), services_(std::move(services)) {
  syslogd.SetBroadcastEnabled(true);
  syslogd.OnSyslog = [this](TIdSyslogServer&, TIdSysLogMessage& message, TIdSocketHandle& binding) {
    syslogdSyslog(message, binding);
  };
  Timer.SetEnabled(false);
  Timer.SetInterval(1200000);
  Timer.OnTimer = [this] { TimerTimer(); };
  RepeatTimer.SetEnabled(false);
  RepeatTimer.SetInterval(30000);
  RepeatTimer.OnTimer = [this] { FlushRepeats(); };
  own_tag_ = "hvsyslogd[" + std::to_string(CurrentProcessId()) + "]:";

  try {
    DataModuleCreate();
  } catch (const std::exception& e) {
    // The rest of the creation is skipped and start-up goes on; the daemon's
    // own messages then carry whatever identity the working message has.
    try {
      ConsoleWriteStdErr(std::string("hvsyslogd: ") + e.what() + "\r\n");
    } catch (const std::exception&) {
    }
  }
  own_hostname_ = SysLogMessage.Hostname();
}

THVSyslogDaemon::~THVSyslogDaemon() {
  syslogd.SetActive(false);
  DataModuleDestroy();
}

void THVSyslogDaemon::DataModuleCreate() {
  DebugMode = false;
  // Month names are always the English ones of MonthNames; logged lines
  // never use the locale's.
  LocalHosts.clear();
  StripDomains.clear();
  Messenger = std::make_unique<TNetSend>();
  HostCache.clear();
  Rules.clear();
  EventLog.reset();
  if (IsWindowsNT()) {
    EventLog = std::make_unique<TEventLogWriter>();
    EventLog->SetApplicationName("hvsyslog");
    EventLog->SetRegisterApplication(true);
    EventLog->SetIncludeUserName(true);
  }
  TimestampFormat = "mmm dd hh:nn:ss";
  AcceptRemote = false;
  ForwardEnabled = false;
  SetMarkInterval(1200000);

  SysLogMessage.SetFacility(sfSysLogInternal);
  SysLogMessage.SetSeverity(slInformational);
  SysLogMessage.SetHostname(ResolveHostName(services_.local_address()));
  own_hostname_ = SysLogMessage.Hostname();
  int pid = CurrentProcessId();
  SysLogMessage.Msg().SetProcess("hvsyslogd");
  SysLogMessage.Msg().SetPIDAvailable(true);
  SysLogMessage.Msg().SetPID(pid);
}

void THVSyslogDaemon::DataModuleDestroy() {
  LocalHosts.clear();
  StripDomains.clear();
  Messenger.reset();
  EventLog.reset();
  HostCache.clear();
  Rules.clear();
}

void THVSyslogDaemon::WriteDebug(std::string_view text) {
  if (!DebugMode) return;
  DateTime now = NowLocal();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d : ", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  std::string line = stamp;
  line.append(text);
  line += "\r\n";
  std::FILE* file = std::fopen("debug.log", "ab");
  if (file == nullptr) throw EInOutError("Cannot open debug.log for appending");
  bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  bool closed = std::fclose(file) == 0;
  if (!written || !closed) throw EInOutError("Cannot write debug.log");
}

void THVSyslogDaemon::SetMarkInterval(std::int32_t milliseconds) {
  MarkInterval = milliseconds;
  Timer.SetEnabled(false);
  Timer.SetInterval(static_cast<std::uint32_t>(milliseconds));
  Timer.SetEnabled(milliseconds != 0);
}

namespace {

// Minutes of -m as milliseconds. Not a number, or a negative one, gives the
// default; a count too large for the timer is held at the largest it takes.
std::int32_t MarkMilliseconds(std::string_view value) {
  std::optional<std::int32_t> minutes = StrToIntOpt(TrimControl(value));
  std::int64_t n = minutes && *minutes >= 0 ? *minutes : kDefaultMarkMinutes;
  constexpr std::int64_t kMaxMinutes = std::numeric_limits<std::int32_t>::max() / 60000;
  if (n > kMaxMinutes) n = kMaxMinutes;
  return static_cast<std::int32_t>(n * 60000);
}

}  // namespace

void ParseCommandLine(THVSyslogDaemon& daemon, const std::vector<std::string>& args) {
  const std::size_t count = args.size();
  // Argument i counts from 1; one past the last reads as empty.
  auto argument = [&](std::size_t i) -> std::string { return i >= 1 && i <= count ? args[i - 1] : std::string(); };
  std::size_t i = 0;
  do {
    ++i;
    const std::string option = argument(i);
    if (option == "-d") {
      daemon.DebugMode = true;
    } else if (option == "-f" || option == "-l" || option == "-m" || option == "-s") {
      ++i;
      const std::string value = argument(i);
      if (value.empty()) return;  // a value option without its value ends the parse
      if (option == "-f")
        daemon.LoadConfig(value);
      else if (option == "-l")
        daemon.SetLocalHosts(TrimControl(value));
      else if (option == "-m")
        daemon.SetMarkInterval(MarkMilliseconds(value));
      else
        daemon.SetStripDomains(TrimControl(value));
    } else if (option == "-h") {
      daemon.ForwardEnabled = true;
    } else if (option == "-r") {
      daemon.AcceptRemote = true;
    } else if (option == "--message-host") {
      daemon.MessageHostname = true;
    } else if (option == "-v") {
      throw Exception(BannerText());
    }
  } while (i <= count);
}

std::string BannerText() {
  const std::string program = OwnProgramPath();
  return FileProductName(program) + " ver." + FileProductVersion(program) + "\r\n" + kMakerLine;
}

}  // namespace hv
