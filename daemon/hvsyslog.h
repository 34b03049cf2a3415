// The daemon object: every component and setting of hvsyslogd lives here,
// with the operations that receive, route and write messages.
//
// How the working message lives. The receiver reads each datagram into a
// message of its own (valid only during syslogdSyslog), then:
//  1. syslogdSyslog compares it and its sender with PrevSysLogMessage and
//     the previous sender: a repeat is counted and dropped. Otherwise the
//     repeats counted so far are routed as "last message repeated N times"
//     (FlushRepeats, through the working message); the count of a message
//     that still waits for its sender's name waits behind it instead, and
//     follows it under the same name. PrevSysLogMessage takes the message's
//     texts when its handling ends, whatever the filter does.
//  2. A sender other than the loopback address ends here unless remote
//     messages are accepted. With --allow, a sender outside its networks
//     never gets here: the listeners drop it before the message is read
//     (HearsPeer), and every sender that does get here is heard.
//  3. SysLogMessage (the working message) becomes a copy of it, and its host
//     name is replaced by the sender's name (ResolveHostName) unless
//     MessageHostname keeps the one of its header.
//  4. DispatchMessage makes its MessageRecord (daemon/message_record.h) and
//     hands that to the action of every rule whose selector takes its PRI
//     and whose property filter, if any, takes the message, in the order of
//     Rules (daemon/actions/). A matching "stop" rule keeps the message from
//     every rule below it in the file (daemon/stop_rules.h). Each action formats the logged line
//     anew from the record: time, host name and message text.
//     A forwarding rule sets the working message's time stamp to now before
//     it sends, so later rules see that time stamp.
// LogInternal (the daemon's own messages, "-- MARK --" and errors) writes
// PRI 46, the daemon's own host name and "tag text" over the working message
// and dispatches it without a received text; PrevSysLogMessage is untouched,
// so a repeat of the last received message is still recognised.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "daemon/EventLogWriter.h"
#include "daemon/NetSend.h"
#include "daemon/popup_limit.h"
#include "daemon/background_jobs.h"
#include "daemon/formats/traditional_format.h"
#include "daemon/forward_target.h"
#include "daemon/hvsyslog_hostcache.h"
#include "daemon/http/http_view.h"
#include "daemon/jetstream/jetstream_targets.h"
#include "daemon/hvsyslog_rules.h"
#include "daemon/listeners.h"
#include "daemon/nats_in/nats_in_option.h"
#include "daemon/nats_in/nats_listener.h"
#include "daemon/log_rotation.h"
#include "daemon/message_cuts.h"
#include "daemon/message_record.h"
#include "daemon/name_lookups.h"
#include "daemon/name_waits.h"
#include "daemon/open_file_cache.h"
#include "daemon/held_file_lines.h"
#include "daemon/output_batch.h"
#include "daemon/repeat_filter.h"
#include "daemon/report_queue.h"
#include "daemon/settings.h"
#include "daemon/stats/daemon_stats.h"
#include "daemon/stats/sender_counts.h"
#include "daemon/stop_rules.h"
#include "daemon/tcp_forwarding.h"
#include "platform/event_loop.h"
#include "syslog/IdSysLog.h"
#include "syslog/IdSysLogMessage.h"
#include "syslog/IdSysLogServer.h"

namespace hv {

// The name services the daemon asks; tests put their own in place.
struct DaemonServices {
  // Name of a dotted IPv4 address; raises EIdSocketError when it has none.
  // Called on the daemon's look-up threads as well as at start-up.
  std::function<std::string(const std::string&)> reverse_lookup;
  // First IPv4 address of the local host name, asked anew at every call.
  // Called on the look-up threads as well.
  std::function<std::string()> local_address;
  // Address of a forwarding target's host name (ResolveHostAddress when
  // unset); raises EIdSocketError when there is none. Called on the look-up
  // threads and, for dotted addresses, at loading.
  std::function<std::string(const std::string&)> resolve_host;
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
  // One pop-up per user and interval (--popup-interval), on ReportClock.
  PopupLimit Popups;
  std::string ConfigFileName;
  // "FILE:LINE: text" for every rule line that can never match or act, in
  // the order of the files and their lines.
  // Warnings ("FILE:LINE: warning: text": a rule that acts otherwise than
  // in rsyslog, or not at all with the options given) are among them only
  // for --check, which fails for the others alone: ConfigErrors counts those.
  std::vector<std::string> ConfigFindings;
  std::size_t ConfigErrors = 0;
  // Once the options and the configuration are read: a warning for each of
  // --tls-cert, --tls-key, --tls-ca, --tls-peers and --tls-server-fingerprint
  // that no listener or rule uses (among the findings for --check).
  void WarnUnusedTlsOptions();
  std::vector<std::unique_ptr<TSyslogConf>> Rules;
  // The stop rules among Rules, noted when the configuration is loaded.
  StopRules StopRuleList;
  std::string TimestampFormat;
  bool DebugMode = false;
  std::unique_ptr<TEventLogWriter> EventLog;
  std::int32_t MarkInterval = 0;
  HostNameCache HostCache;
  std::vector<std::string> LocalHosts;
  std::vector<std::string> StripDomains;
  bool ForwardEnabled = false;
  bool AcceptRemote = false;
  // --message-host: log the host name a message carries rather than the
  // sender's name, when it carries one.
  bool MessageHostname = false;
  // What the long options set (daemon/options.cpp).
  DaemonSettings Settings;
  // --udp, --tcp and --unix in the order given; none: UDP port 514 on every
  // local address.
  std::vector<ListenerSpec> ListenerSpecs;
  // --nats-in: JetStream consumers read as listeners, in the order given.
  std::vector<NatsInSpec> NatsInSpecs;
  // Of the consumers --nats-in makes (tests shorten the ack wait).
  NatsPullSettings NatsInSettings;

  // Frame.
  void DataModuleCreate();
  void DataModuleDestroy();
  // Appends "yyyy-mm-dd hh:nn:ss : text" to debug.log in debug mode; opens
  // and closes the file for every line. Never raises: a failure is reported
  // once as an internal message, and the message in hand is routed as usual.
  void WriteDebug(std::string_view text);
  void SetMarkInterval(std::int32_t milliseconds);

  // The largest message kept whole on every transport and in every
  // forwarded copy; a longer one is cut to it and reported (ReportCut).
  // Takes effect for the listeners at their activation.
  void SetMaxMessageSize(std::size_t bytes);
  // Counts a message from `sender` cut to the largest message size and
  // reports it (at once, then at most once a minute) as an internal message.
  void ReportCut(const std::string& sender);

  // Listeners: binds syslogd (its bindings from ListenerSpecs) and the TCP
  // and local listeners; raises as syslogd's activation does. The lines that
  // say where the daemon listens, port line first.
  void ActivateListeners();
  void DeactivateListeners();
  // Whether the daemon listens on UDP port 514 for want of any listener option.
  bool DefaultUdpPort() const { return ListenerSpecs.empty() && NatsInSpecs.empty(); }
  std::vector<std::string> ListeningLines() const;
  DaemonListeners& OtherListeners() { return *other_listeners_; }
  // Routes a message relayed by another daemon (--nats-in) under the host
  // name it carries, past the repeat test and the sender filters, which
  // the daemon that received it applied.
  void RouteRelayed(const TIdSysLogMessage& message, const std::string& raw) {
    RouteReceived(message, raw, message.Hostname());
  }
  // Failures of every rule's action so far: a batch that raised it failed.
  std::uint64_t FailedActions() const;
  // "@@" rules' targets. At an orderly end, FlushForwarding gives queued
  // messages up to `limit` to leave; the number left unsent.
  TcpForwarding& TcpTargets() { return *tcp_forwarding_; }
  // "nats://" rules' connections; their queues are flushed with the @@ ones.
  std::uint64_t FlushForwarding(std::chrono::milliseconds limit) {
    return tcp_forwarding_->Flush(limit) + jetstream_->Flush(limit);
  }
  JetStreamTargets& JetStream() { return *jetstream_; }

  // Whether the network listeners hear a sender at all: with --allow only
  // the senders in its networks (the loopback addresses too only when a
  // network holds them); without it, this machine, or every host with -r.
  bool HearsPeer(std::string_view peer_ip) const;
  // Counts a datagram, or a connection, from a sender that --allow does not
  // take, and reports the count at most once a minute with the last sender.
  void RefuseNotAllowed(std::string_view peer_ip, bool connection);

  // Reception and routing.
  void syslogdSyslog(TIdSysLogMessage& message, TIdSocketHandle& binding);
  void TimerTimer();
  // Runs the working message through every rule that selects it, as one of
  // the daemon's own messages (no received text).
  // An action that fails is recorded on its rule and the walk goes on; its
  // report waits until SendPendingReports.
  void DispatchMessage();
  void LogInternal(std::string_view text);
  // Routes "last message repeated N times" for the repeats dropped since
  // the repeated message, if any, and starts the count anew.
  void FlushRepeats();
  // Sends the reports of failed (or recovered) actions and of debug.log as
  // internal messages. A report never triggers a report of its own in turn:
  // failures met while reports go out are only counted.
  // Called twice for every message (see ReportQueue::Due).
  void SendPendingReports() {
    if (reports_.Due()) SendQueuedReports();
  }
  // Records the outcome of one rule's action (also for writes that happen
  // after DispatchMessage, such as a batch of file lines).
  void ActionFailed(TSyslogConf& rule, std::string_view error, std::uint64_t lost);
  void ActionSucceeded(TSyslogConf& rule);

  // Output batches. Between BeginOutputBatch and FlushOutputs the lines for
  // files, standard output and the console are held per output; FlushOutputs
  // writes each output's lines with one write, every line whole, in arrival
  // order, records each rule's outcome as a single write would and sends the
  // reports. The receivers open a batch for the messages of one read and
  // flush it at its end; FlushOutputs also runs before a timer's own
  // message, a reopen of the log files, the orderly end and the destruction,
  // so nothing is held while the loop waits. Outside a batch lines are
  // written at once and FlushOutputs does nothing. A batch also holds the
  // clock: its messages were received at one moment and show one time.
  // The lines of per-message files are held by path across batches
  // (HeldFileLines) while the UDP receiver has more input waiting (it ends
  // its batches with EndReceiveBatch(true)); a batch that ends then with
  // EndOutputBatch (the messages a name look-up released) keeps them held
  // too. They are written when a bound is reached, by FlushOutputs, and at
  // EndReceiveBatch(false), when the receiver finds no more input.
  void BeginOutputBatch();
  void FlushOutputs();
  void EndReceiveBatch(bool more_input);
  void EndOutputBatch();
  bool InOutputBatch() const { return batch_.IsOpen(); }

  // Host names. ResolveHostName asks the name service on the calling thread
  // (start-up); received messages get their sender's name off the loop.
  std::string ResolveHostName(const std::string& address);
  // How long a message waits for its sender's name, the bounds of what
  // waits (see NameWaits), and the threads that run the look-ups.
  static constexpr std::chrono::milliseconds kNameWait = NameWaits::kWait;
  static constexpr std::size_t kMaxWaitingPerSender = NameWaits::kMaxPerSender;
  static constexpr std::size_t kMaxWaiting = NameWaits::kMaxTotal;
  static constexpr std::size_t kMaxLookups = NameWaits::kMaxSenders;
  static constexpr std::size_t kLookupThreads = 4;
  // Messages that wait for their sender's name, in all.
  std::size_t WaitingMessages() const { return name_waits_.Total(); }
  // Senders whose look-up takes longer than kNameWait as of now log their
  // waiting and later messages under their address (the name-wait timer's tick).
  void FallBackOverdueSenders(std::chrono::steady_clock::time_point now);
  void SetLocalHosts(std::string_view text);
  void SetStripDomains(std::string_view text);

  // Configuration.
  void LoadConfig(const std::string& file_name);
  // Opens a log file as start-up does: missing folders and file are made.
  std::unique_ptr<FileStream> OpenLogFile(const std::string& path);
  // Opens a log file whose path a message named: the folders below the
  // first `fixed_folder_length` bytes are made one by one and never entered
  // through a planted link (ForceFoldersBelow).
  std::unique_ptr<FileStream> OpenMessageLogFile(const std::string& path, std::size_t fixed_folder_length);

  // Forwarding targets: resolution of their names off the loop, started for
  // the targets that are due (the target timer's tick).
  void ResolveDueTargets(ForwardTarget::Clock::time_point now);
  // Targets resolving or holding datagrams: none once every name is known.
  std::size_t UnsettledTargets() const;

  // Output actions (daemon/actions/). PerformAction alone acts for the
  // working message as one of the daemon's own messages, which has no
  // received text. FormatLogLine gives that message's logged line.
  void PerformAction(TSyslogConf& rule);
  std::string FormatLogLine();
  void ReportToEventLog(std::uint8_t pri, const std::string& text);

  // What the actions use. The output batch holds file and standard-output
  // lines; the line format makes the logged line; Forward sends the working
  // message to a UDP target (held while its address is unknown);
  // StampForForwarding sets the working message's time stamp to now, as a
  // forwarding rule does (the rules after it see that time stamp), and
  // gives its wire text with control bytes escaped as in the log files:
  // the traditional wire text when `format` is null, else the record in
  // that format (made with its MSG unescaped), cut as the wire text is.
  OutputBatch& Batch() { return batch_; }
  // The open log files that per-message paths name, at most
  // Settings.max_open_files of them.
  OpenFileCache& FileCache();
  HeldFileLines& HeldFiles() { return held_files_; }
  // Writes the held lines of per-message files now (before a line that is
  // written at once, so that a file's lines keep their order).
  void WriteHeldFileLines();
  // Writes whole lines to a log file, rotating the file first when
  // --rotate-size or --rotate-daily says so (LogRotation). Every write of
  // log-file lines goes through here. Raises as FileStream::WriteAll.
  void WriteLogLines(FileStream& stream, std::string_view lines);
  LogRotation& Rotation() { return rotation_; }
  LineFormat& LineFormatter() { return line_format_; }
  void Forward(ForwardTarget& target, LineFormat* format, const MessageRecord& record);
  std::string StampForForwarding(LineFormat* format, const MessageRecord& record);

  // The clock of the report limits; tests set their own.
  std::function<ActionHealth::Clock::time_point()> ReportClock = [] { return ActionHealth::Clock::now(); };

  // Every counter as of now (daemon/hvsyslog_stats.cpp); on the loop's thread.
  DaemonStats CollectStats() const;
  // Opens the HTTP view (--http) and starts the stats messages
  // (--stats-interval) when asked for (daemon/hvsyslog_view.cpp). Raises
  // Exception for a view off loopback without --http-token, and as a
  // listener does. Part of ActivateListeners.
  void OpenViews();
  HttpView* View() { return http_view_.get(); }
  // Routes the counters as one of the daemon's own messages (StatsLine).
  void LogStats();

  // The host name that start-up gave the daemon's own messages.
  const std::string& OwnHostname() const { return own_hostname_; }

  // Whether a network action's target address and port is one of the
  // daemon's own listeners of that transport: forwarding there would feed
  // every message back in without end. local_address: the host's own
  // address, empty when unknown.
  bool IsOwnEndpoint(ListenerSpec::Transport transport, const std::string& address, std::uint16_t port,
                     const std::string& local_address) const;
  // The host's own address as last learnt (empty when unknown).
  const std::string& OwnAddress() const { return own_address_; }
  // Says, on standard error and in the log, that a rule whose target is the
  // daemon itself (endpoint: "ADDR:PORT") is not carried out.
  void WarnSelfForward(const std::string& rule_text, const std::string& endpoint);

 private:
  // `source`: the received message the working message was made from, and
  // `received`: its text as it came, which the messenger sends; both null
  // for the daemon's own messages, which send the logged line instead.
  void DispatchMessage(const TIdSysLogMessage* source, const std::string* received);
  // After the duplicate test and the loopback filter: names the message and
  // routes it, or makes it wait for its sender's name.
  void AcceptReceived(TIdSysLogMessage& message, const std::string& peer);
  // Routes a received message under the given host name; errors are handled
  // as routing errors.
  void RouteReceived(const TIdSysLogMessage& message, const std::string& raw, const std::string& hostname);
  bool StartNameLookup(const std::string& address);
  // The answers that came back from the look-up threads, as one output batch.
  void OnNameAnswers(std::vector<NameLookups::Answer>& answers);
  void OnNameAnswer(const std::string& address, const std::string& name, bool is_local);
  void FallBack(const std::string& address, NameWaits::Wait& wait);
  // Routes messages that waited for their sender's name.
  void RouteWaiting(const std::string& address, const NameWaits::Messages& messages, const std::string& hostname);
  TResolveHost& CacheName(const std::string& address, const std::string& name, bool is_local);
  // Starts a reader for each --nats-in (daemon/hvsyslog_nats_in.cpp); raises
  // Exception naming the option where the build has no NATS client.
  void OpenNatsIn();
  void CloseNatsIn();
  void AttachForwardTarget(TSyslogConf& rule, const std::string& line);
  // Gives a nats:// rule its connection: the servers, TLS files, sign-in
  // file (read once) and publisher id. Raises Exception naming FILE:LINE
  // where the build has no NATS client, and for an unusable sign-in file.
  void AttachJetStreamTarget(TSyslogConf& rule, std::size_t line_number);
  // A TLS forwarding rule needs --tls-ca and usable TLS files: raises
  // Exception naming the line otherwise; makes the client context once.
  void PrepareTlsForwarding(const TSyslogConf& rule, std::size_t line_number);
  void StartTargetResolution(ForwardTarget& target);
  void OnTargetResolved(ForwardTarget& target, const std::string& address, const std::string& local_address);
  // Runs the handler on the loop later, unless the daemon is gone by then.
  void PostToSelf(std::function<void()> handler);
  // A warning on standard error and, once the loop runs, as an internal message.
  void Warn(const std::string& text);
  void OpenRuleFile(TSyslogConf& rule, std::vector<TSyslogConf*>& open_files);
  // "FILE:LINE: warning: text" for the file being loaded.
  std::string ConfigWarning(std::size_t line_number, const std::string& text) const;
  bool IsLocalAddress(const std::string& address);
  void ListConfigLine(const std::string& line, int counter);
  // Whether --rate-limit drops a message from `peer`; the local socket is
  // never limited. Its reports are queued for the end of the reception.
  bool RateLimited(const std::string& peer);
  // Tells the rate-limit drops whose report is due, once a second while
  // some wait, so that a silent sender's count is not held back.
  void SweepRateLimit();
  // Counts a message from another host refused for want of -r, and queues
  // the report when one is due.
  void RefuseRemote(const std::string& peer);
  // Counts a dropped repeat of the last routed message.
  void CountRepeat();
  // Routes "last message repeated `count` times" for a message logged
  // under `hostname`.
  void RouteRepeats(const TIdSysLogMessage& repeated, const std::string& hostname, int count);
  // Runs the working message through the rules; a socket error is dropped
  // and any other becomes an internal message.
  void DispatchGuarded(const TIdSysLogMessage* source, const std::string* received);
  // Writes the open batch's outputs; false when none was open.
  bool CloseOutputBatch();
  void WriteHeld(OutputBatch::Pending& held);
  // Tells the rules of held lines how a write went: `lost` of the last
  // lines were lost with `error` (empty: all went in).
  void RecordHeldOutcome(const std::vector<TSyslogConf*>& rules, const std::string& error, std::uint64_t lost);

  // Runs the rule's action for the record and records its outcome on the rule.
  void PerformActionChecked(TSyslogConf& rule, const MessageRecord& record);
  // The record of the working message as one of the daemon's own messages.
  MessageRecord OwnRecord() const { return MessageRecord(SysLogMessage, nullptr, nullptr, NowUnixMilliseconds()); }

  void SendQueuedReports();
  ReportQueue reports_;
  bool debug_log_failing_ = false;

  EventLoop& loop_;
  DaemonServices services_;
  NameWaits name_waits_;
  TTimer name_wait_timer_;
  std::unique_ptr<NameLookups> lookups_;
  TIdSysLogMessage waited_{std::string()};  // a waiting message read again, reused
  std::vector<std::unique_ptr<ForwardTarget>> forward_targets_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  TTimer target_timer_;
  std::unique_ptr<BackgroundJobs> target_lookups_;
  std::unique_ptr<DaemonListeners> other_listeners_;
  std::vector<std::unique_ptr<NatsListener>> nats_in_;
  std::unique_ptr<TcpForwarding> tcp_forwarding_;
  std::unique_ptr<JetStreamTargets> jetstream_;
  // The sign-in of the nats:// rules, read from --nats-auth with the first rule.
  std::optional<NatsConnectSettings> nats_sign_in_;
  std::string own_hostname_;
  std::string own_address_;
  std::string own_tag_;  // "hvsyslogd[pid]:"
  TraditionalFormat line_format_;
  // The duplicate test's memory beside PrevSysLogMessage.
  RepeatFilter repeats_;
  // --rate-limit's table of senders, made with the first message it limits.
  std::unique_ptr<SenderRateLimit> rate_limit_;
  // Runs while rate-limit drops wait for their report (SweepRateLimit).
  TTimer rate_report_timer_;
  // Messages from other hosts refused for want of -r, and the last sender.
  MinuteReport remote_refused_;
  std::string remote_refused_last_;
  // Datagrams and connections from senders --allow does not take, the part
  // of them that were connections, and the last sender.
  MinuteReport not_allowed_;
  std::uint64_t not_allowed_connections_ = 0;
  std::string not_allowed_last_;
  OutputBatch batch_;
  std::optional<ClockHold> batch_clock_;
  HeldFileLines held_files_;
  bool more_input_ = false;  // the UDP receiver has datagrams waiting
  // Closed before the batch goes: the daemon's end writes what it holds first.
  std::unique_ptr<OpenFileCache> file_cache_;
  LogRotation rotation_{loop_, Settings.rotation, Settings.file_mode};
  MessageCuts cuts_;
  std::unique_ptr<HttpView> http_view_;
  TTimer stats_timer_;
  // Counters beside the ones the reports keep.
  SenderCounts senders_;
  DaemonStats::Lookups lookup_counts_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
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
