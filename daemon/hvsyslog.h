// The daemon object: every component and setting of hvsyslogd lives here,
// with the operations that receive, route and write messages.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/EventLogWriter.h"
#include "daemon/NetSend.h"
#include "daemon/hvsyslog_hostcache.h"
#include "daemon/hvsyslog_rules.h"
#include "daemon/settings.h"
#include "platform/event_loop.h"
#include "syslog/IdSysLog.h"
#include "syslog/IdSysLogMessage.h"
#include "syslog/IdSysLogServer.h"

namespace hv {

// The name services the daemon asks; tests put their own in place.
struct DaemonServices {
  // Name of a dotted IPv4 address; raises EIdSocketError when it has none.
  std::function<std::string(const std::string&)> reverse_lookup;
  // First IPv4 address of the local host name, asked anew at every call.
  std::function<std::string()> local_address;
  static DaemonServices System();
};

class THVSyslogDaemon {
 public:
  explicit THVSyslogDaemon(EventLoop& loop = MainLoop(), DaemonServices services = DaemonServices::System());
  ~THVSyslogDaemon();
  THVSyslogDaemon(const THVSyslogDaemon&) = delete;
  THVSyslogDaemon& operator=(const THVSyslogDaemon&) = delete;

  // Components, in the order of creation.
  TIdSyslogServer syslogd;
  TTimer Timer;
  TIdSysLog syslog;
  TIdSysLogMessage SysLogMessage;
  TIdSysLogMessage PrevSysLogMessage;
  // Routes the count of dropped repeats 30 s after the first of them.
  TTimer RepeatTimer;

  // Fields.
  std::unique_ptr<TNetSend> Messenger;
  std::string ConfigFileName;
  std::vector<std::unique_ptr<TSyslogConf>> Rules;
  std::string TimestampFormat;
  bool DebugMode = false;
  std::unique_ptr<TEventLogWriter> EventLog;
  std::int32_t MarkInterval = 0;
  std::vector<std::unique_ptr<TResolveHost>> HostCache;
  std::vector<std::string> LocalHosts;
  std::vector<std::string> StripDomains;
  bool ForwardEnabled = false;
  bool AcceptRemote = false;
  // --message-host: log the host name a message carries rather than the
  // sender's name, when it carries one.
  bool MessageHostname = false;
  // What the long options set (daemon/options.cpp).
  DaemonSettings Settings;

  // Frame.
  void DataModuleCreate();
  void DataModuleDestroy();
  // Appends "yyyy-mm-dd hh:nn:ss : text" to debug.log in debug mode; opens
  // and closes the file for every line. Raises EInOutError when it cannot.
  void WriteDebug(std::string_view text);
  void SetMarkInterval(std::int32_t milliseconds);

  // Reception and routing.
  void syslogdSyslog(TIdSysLogMessage& message, TIdSocketHandle& binding);
  void TimerTimer();
  void DispatchMessage();
  void LogInternal(std::string_view text);
  // Routes "last message repeated N times" for the repeats dropped since
  // the repeated message, if any, and starts the count anew.
  void FlushRepeats();

  // Host names.
  std::string ResolveHostName(const std::string& address);
  void SetLocalHosts(std::string_view text);
  void SetStripDomains(std::string_view text);

  // Configuration.
  void LoadConfig(const std::string& file_name);
  // Opens a log file as start-up does: missing folders and file are made.
  std::unique_ptr<FileStream> OpenLogFile(const std::string& path);

  // Output actions.
  void PerformAction(TSyslogConf& rule);
  std::string FormatLogLine();
  void ReportToEventLog(std::uint8_t pri, const std::string& text);

  // The host name that start-up gave the daemon's own messages.
  const std::string& OwnHostname() const { return own_hostname_; }

 private:
  void OpenRuleFile(TSyslogConf& rule, std::vector<TSyslogConf*>& open_files);
  bool IsLocalAddress(const std::string& address);
  void ListConfigLine(const std::string& line, int counter);
  // The logged line into `out`, reusing its storage.
  void FormatLogLineInto(std::string& out);
  // Counts a dropped repeat of the last routed message.
  void CountRepeat();
  // Runs the working message through the rules; a socket error is dropped
  // and any other becomes an internal message.
  void DispatchGuarded();
  // The "Mmm dd hh:nn:ss" text of the current second, made once a second.
  std::string_view CurrentTimeText();

  DaemonServices services_;
  std::string own_hostname_;
  std::string own_tag_;  // "hvsyslogd[pid]:"
  // The received text while a received message is dispatched; null for
  // the daemon's own messages.
  const std::string* raw_message_ = nullptr;
  std::string line_;
  std::string raw_line_;
  std::time_t time_text_second_ = -1;
  std::string time_text_;
  // The duplicate test: the sender of PrevSysLogMessage, whether that message
  // was routed, the name it was logged under and the repeats dropped since.
  std::string prev_peer_;
  bool prev_routed_ = false;
  std::string prev_logged_host_;
  int repeat_count_ = 0;
  std::string repeat_line_;
};

// True when b repeats a: same host name, facility, severity, PID and text.
// The daemon also compares the senders' addresses.
bool SameMessage(const TIdSysLogMessage* a, const TIdSysLogMessage* b);

// The single daemon of the process.
extern THVSyslogDaemon* HVSyslogDaemon;

// Reads and applies the command line (arguments without the program name);
// see daemon/options.h.
void ParseCommandLine(THVSyslogDaemon& daemon, const std::vector<std::string>& args);
// Product name, " ver.", product version, CR LF, the maker line.
std::string BannerText();

}  // namespace hv
