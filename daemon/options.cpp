// The command line of hvsyslogd: reading it into steps, applying them in
// order, and the usage text.
#include "daemon/options.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "daemon/hvsyslog.h"
#include "util/StrToInt.h"

namespace hv {

namespace {

// Turns the program's arguments into a list of steps and then carries those steps out on the
// daemon. ReadCommandLine looks each argument up in the short or the long table and records it
// with its value; an unknown long option or a missing value raises there, before any setting has
// changed. ApplyCommandLine first applies the options that must hold before a configuration file
// is loaded, then runs all steps in their order, long ones through the function in their table
// entry and short ones through ApplyShort. UsageText prints from the same two tables.
constexpr std::int32_t kDefaultMarkMinutes = 20;

// Minutes of -m as milliseconds. Not a number, or a negative one, gives the
// default; a count too large for the timer is held at the largest it takes.
std::int32_t MarkMilliseconds(std::string_view value) {
  std::optional<std::int32_t> minutes = StrToIntOpt(TrimControl(value));
  // Zero is kept, since it switches the mark off; \"-m -5\" falls back to 20 minutes, which is
  // 1200000 ms.
  std::int64_t n = minutes && *minutes >= 0 ? *minutes : kDefaultMarkMinutes;
  // 2147483647 / 60000 gives 35791 whole minutes, or 2147460000 ms; one minute more would not fit
  // the 32-bit result. The product is formed in 64 bits, after the cap.
  constexpr std::int64_t kMaxMinutes = std::numeric_limits<std::int32_t>::max() / 60000;
  if (n > kMaxMinutes) n = kMaxMinutes;
  return static_cast<std::int32_t>(n * 60000);
}

// The name includes its dash and is compared as a whole, so neither joined letters (\"-dh\") nor a
// value attached to the letter (\"-fFILE\") match an entry.
struct ShortOption {
  const char* name;
  const char* value_name;  // nullptr: no value
  const char* help;
};

// In the order they are compared.
const ShortOption kShortOptions[] = {
    {"-d", nullptr,
     "debug: trace to ./debug.log and list the configuration\nlines of every later -f on standard output"},
    {"-f", "FILE", "load the configuration FILE now (several -f add up);\nwithout -f, ./syslog.conf is loaded"},
    {"-h", nullptr, "carry out the forwarding (@host) rules"},
    {"-l", "HOSTS", "host names, separated by \":\", logged by their short name"},
    {"-m", "MINUTES", "interval of the \"-- MARK --\" message; 0 for none (default 20)"},
    {"-r", nullptr, "accept messages from other hosts, not only from 127.0.0.1"},
    {"-s", "DOMAINS", "domains, separated by \":\", stripped from host names"},
    {"-v", nullptr, "print the banner and end with exit code 9"},
};

// A null result is no error here: ReadCommandLine goes on to try the argument as a long option.
const ShortOption* FindShort(std::string_view argument) {
  for (const ShortOption& option : kShortOptions)
    if (argument == option.name) return &option;
  return nullptr;
}

// Expects the name without any \"=VALUE\" and takes no abbreviations. The pointer stays good for
// the life of the program, because the table is a static that is not changed once built; the
// recorded steps rely on that.
const LongOption* FindLong(std::string_view name) {
  for (const LongOption& option : LongOptions())
    if (name == option.name) return &option;
  return nullptr;
}

// Each entry of kShortOptions needs a branch here as well: an option added to the table alone
// would be accepted and listed in the help but do nothing.
void ApplyShort(THVSyslogDaemon& daemon, const CommandLineStep& step) {
  const std::string& option = step.option;
  if (option == "-d") {
    daemon.DebugMode = true;
  } else if (option == "-f") {
    // The file is read at this very step, so a \"-d\" has to stand before the \"-f\" whose lines
    // it should list.
    daemon.LoadConfig(step.value);
  } else if (option == "-h") {
    daemon.ForwardEnabled = true;
  } else if (option == "-l") {
    daemon.SetLocalHosts(TrimControl(step.value));
  } else if (option == "-m") {
    // A bad number does not raise, unlike the values of the long options: MarkMilliseconds always
    // returns a usable interval.
    daemon.SetMarkInterval(MarkMilliseconds(step.value));
  } else if (option == "-r") {
    daemon.AcceptRemote = true;
  } else if (option == "-s") {
    daemon.SetStripDomains(TrimControl(step.value));
  } else if (option == "-v") {
    // Raising ends ApplyCommandLine at this step. Steps before \"-v\", a \"-f\" among them, have
    // been carried out by then; those after it are not.
    throw Exception(BannerText());
  }
}

// ApplyCommandLine calls the function of every long step without a null test, so options that act
// solely through the flags of CommandLine still need something to call.
void NoEffect(THVSyslogDaemon&, const std::string&) {}

// The value of --file-mode: 1 to 4 octal digits, at most 07777.
unsigned FileModeValue(const std::string& value) {
  // Each digit shifts the earlier ones by three bits: \"0640\" runs through 0, 6, 52 and 416,
  // which is 0640 in octal. With four digits the largest result is 07777.
  unsigned mode = 0;
  bool valid = !value.empty() && value.size() <= 4;
  for (char c : value) {
    // The loop runs on after a bad character; the arithmetic is unsigned, so a negative difference
    // merely wraps, and the exception below discards the result.
    if (c < '0' || c > '7') valid = false;
    mode = mode * 8 + static_cast<unsigned>(c - '0');
  }
  if (!valid) throw Exception("hvsyslogd: --file-mode: \"" + value + "\" is not an octal file mode such as 0640");
  return mode;
}

// The value of --max-open-files: a whole number from 1 to 1 000 000.
void ApplyMaxOpenFiles(THVSyslogDaemon& daemon, const std::string& value) {
  std::optional<std::int32_t> count = StrToIntOpt(value);
  // The range is tested on the signed number, so a negative count is refused before the cast to an
  // unsigned type could turn it into a huge one.
  if (!count || *count < 1 || *count > 1000000)
    throw Exception("hvsyslogd: --max-open-files: \"" + value + "\" is not a number from 1 to 1000000");
  daemon.Settings.max_open_files = static_cast<std::size_t>(*count);
}

void ApplyFileMode(THVSyslogDaemon& daemon, const std::string& value) {
  daemon.Settings.file_mode = FileModeValue(value);
}

// A size option's value: a positive count of bytes, with K, M or G for
// units of 1024, 1024^2 or 1024^3.
std::uint64_t SizeValue(const char* option, const std::string& value) {
  // Works on a copy, because the suffix is cut off below while the error message must show the
  // value as it was given. \"32M\" becomes the digits \"32\" and the unit 1048576, together
  // 33554432 bytes.
  std::string digits = value;
  std::uint64_t unit = 1;
  if (!digits.empty()) {
    // The cast to unsigned char comes first because toupper is undefined for negative char values.
    // Small letters count as suffixes too, so \"32m\" equals \"32M\".
    const char suffix = static_cast<char>(std::toupper(static_cast<unsigned char>(digits.back())));
    const std::size_t shift = suffix == 'K' ? 10 : suffix == 'M' ? 20 : suffix == 'G' ? 30 : 0;
    // A shift of 0 means that no suffix was found. The last character then stays among the digits,
    // where the digit test refuses anything like \"32X\".
    if (shift != 0) {
      unit = std::uint64_t{1} << shift;
      digits.pop_back();
    }
  }
  std::uint64_t count = 0;
  // The digits are empty for an empty value and also for a suffix alone, such as \"K\".
  bool valid = !digits.empty() && digits.size() <= 12;
  for (char c : digits) {
    if (c < '0' || c > '9') valid = false;
    count = count * 10 + static_cast<std::uint64_t>(c - '0');
  }
  const std::uint64_t bytes = count * unit;
  if (!valid || bytes == 0 || bytes > std::numeric_limits<std::size_t>::max() / 2)
    throw Exception(std::string("hvsyslogd: ") + option + ": \"" + value + "\" is not a size in bytes such as 32M");
  return bytes;
}

void ApplyForwardQueueSize(THVSyslogDaemon& daemon, const std::string& value) {
  // SizeValue returns at most half of what size_t can hold, so this cast loses nothing on a 32-bit
  // build either.
  daemon.TcpTargets().max_queue_bytes = static_cast<std::size_t>(SizeValue("--forward-queue-size", value));
}

void ApplyQueueMaxSize(THVSyslogDaemon& daemon, const std::string& value) {
  daemon.TcpTargets().queue_max_bytes = SizeValue("--queue-max-size", value);
}

void ApplyQueueSync(THVSyslogDaemon& daemon, const std::string& value) {
  // A reference to the setting itself: each branch writes it directly, and an unknown word raises
  // with the former choice still in place. The words are matched exactly, in small letters.
  QueueSync& sync = daemon.TcpTargets().queue_sync;
  if (value == "none")
    sync = QueueSync::kNone;
  else if (value == "batch")
    sync = QueueSync::kBatch;
  else if (value == "always")
    sync = QueueSync::kAlways;
  else
    throw Exception("hvsyslogd: --queue-sync: \"" + value + "\" is none, batch or always");
}

// The value of --rotate-size: a positive count of bytes (SizeValue).
void ApplyRotateSize(THVSyslogDaemon& daemon, const std::string& value) {
  daemon.Settings.rotation.max_bytes = SizeValue("--rotate-size", value);
}

// The value of --rotate-keep: a whole number from 1 to RotationSettings::kMaxKeep.
void ApplyRotateKeep(THVSyslogDaemon& daemon, const std::string& value) {
  std::optional<std::int32_t> count = StrToIntOpt(value);
  // The search for other characters admits plain digits alone, so a form such as \"+7\" or \" 7\"
  // is refused whatever StrToIntOpt makes of it. The options below that use the same search follow
  // the same rule.
  if (!count || *count < 1 || *count > static_cast<std::int32_t>(RotationSettings::kMaxKeep) ||
      value.find_first_not_of("0123456789") != std::string::npos)
    throw Exception("hvsyslogd: --rotate-keep: \"" + value + "\" is not a number from 1 to " +
                    std::to_string(RotationSettings::kMaxKeep));
  daemon.Settings.rotation.keep = static_cast<unsigned>(*count);
}

void ApplyMaxTcpPerHost(THVSyslogDaemon& daemon, const std::string& value) {
  std::optional<std::int32_t> n = StrToIntOpt(value);
  // Zero passes, as it stands for no bound; only a negative number or a value that is not all
  // digits is refused.
  if (!n || *n < 0 || value.find_first_not_of("0123456789") != std::string::npos)
    throw Exception("hvsyslogd: --max-tcp-per-host: \"" + value + "\" is not a number of connections");
  daemon.Settings.max_tcp_per_host = static_cast<std::size_t>(*n);
}

void ApplyNatsIn(THVSyslogDaemon& daemon, const std::string& value) {
  // Asked before the value is parsed, so that a build with no client says so instead of finding
  // fault with the address.
  if (!NatsPullConsumer::Available())
    throw Exception("hvsyslogd: --nats-in \"" + value +
                    "\": this build has no NATS client (JetStream is read by the Linux build only)");
  // Added to the list, so that repeated options each give their own source. ParseNatsInOption
  // raises by itself and then nothing is added.
  daemon.NatsInSpecs.push_back(ParseNatsInOption(value));
}

void ApplyRateLimit(THVSyslogDaemon& daemon, const std::string& value) {
  // The parser reports a refusal by an empty result without a reason, which is why the message
  // spells out the form and both ranges. They must be kept in step with ParseRateLimit.
  const std::optional<RateLimitSetting> setting = ParseRateLimit(value);
  if (!setting)
    throw Exception("hvsyslogd: --rate-limit: \"" + value +
                    "\" is not BURST/SECONDS such as 200/5 (BURST 1 to 10000000, SECONDS 1 to 86400)");
  daemon.Settings.rate_limit = *setting;
}

// The value of --stats-interval: whole seconds from 1 to 86400.
void ApplyStatsInterval(THVSyslogDaemon& daemon, const std::string& value) {
  std::optional<std::int32_t> seconds = StrToIntOpt(value);
  // Zero is refused here, while --popup-interval takes it: there it means a pop-up for every
  // message. Leaving the option out is the way to have no statistics.
  if (!seconds || *seconds < 1 || *seconds > 86400 || value.find_first_not_of("0123456789") != std::string::npos)
    throw Exception("hvsyslogd: --stats-interval: \"" + value + "\" is not a number of seconds from 1 to 86400");
  daemon.Settings.stats_interval_seconds = static_cast<std::uint32_t>(*seconds);
}

void ApplyPopupInterval(THVSyslogDaemon& daemon, const std::string& value) {
  std::optional<std::int32_t> seconds = StrToIntOpt(value);
  if (!seconds || *seconds < 0 || *seconds > 86400 || value.find_first_not_of("0123456789") != std::string::npos)
    throw Exception("hvsyslogd: --popup-interval: \"" + value + "\" is not a number of seconds from 0 to 86400");
  // Set on the pop-ups at once and not kept in Settings, so the last of several --popup-interval
  // options holds.
  daemon.Popups.SetInterval(std::chrono::seconds(*seconds));
}

// --http or --https: one view, plain or over TLS.
void ApplyHttp(THVSyslogDaemon& daemon, const std::string& value, std::string_view option) {
  // The option's name is passed on because --http and --https share this function and the parser.
  const HttpEndpoint endpoint = ParseHttpOption(value, option);
  // Compares with what an earlier step stored. Giving --http twice replaces the first address with
  // the second, whereas --http followed by --https raises, in either order.
  if (daemon.Settings.http && daemon.Settings.http->tls != endpoint.tls)
    throw Exception("hvsyslogd: give --http or --https, not both (the view listens on one address)");
  daemon.Settings.http = endpoint;
}

void ApplyHttpHistory(THVSyslogDaemon& daemon, const std::string& value) {
  std::optional<std::int32_t> count = StrToIntOpt(value);
  // Zero is a valid count and keeps no history; the upper bound is on messages, apart from the
  // limit on their total size that the help text names.
  if (!count || *count < 0 || *count > 1000000 || value.find_first_not_of("0123456789") != std::string::npos)
    throw Exception("hvsyslogd: --http-history: \"" + value + "\" is not a number of messages from 0 to 1000000");
  daemon.Settings.http_history = static_cast<std::size_t>(*count);
}

void ApplyFileFormat(THVSyslogDaemon& daemon, const std::string& value) {
  // The names are looked up in one place and the error lists them through KnownLineFormats, so a
  // new format needs no change here beyond the help text.
  const std::optional<LineFormatName> format = LineFormatByName(value);
  if (!format)
    throw Exception("hvsyslogd: --file-format: unknown line format \"" + value + "\" (known: " + KnownLineFormats() +
                    ")");
  daemon.Settings.file_format = *format;
}

// A named function and not a lambda in the table, because AppliesBeforeLoading recognises the
// option by comparing this address. The same holds for ApplyFileMode and ApplyFileFormat.
void ApplySeverityAndAbove(THVSyslogDaemon& daemon, const std::string&) { daemon.Settings.severity_and_above = true; }

// The options that hold for every rule of every file, wherever they stand
// on the command line: applied before any -f loads a file.
bool AppliesBeforeLoading(const CommandLineStep& step) {
  // The TLS files and pins too: a "@@tls://" rule makes its context as it is
  // read, whether -f stands before or after them.
  return step.long_option != nullptr &&
         (step.long_option->apply == ApplyFileMode || step.long_option->apply == ApplyFileFormat ||
          step.long_option->apply == ApplySeverityAndAbove || step.option.rfind("--tls-", 0) == 0);
}

// The value of --max-message-size: a count of bytes within the bounds.
void ApplyMaxMessageSize(THVSyslogDaemon& daemon, const std::string& value) {
  std::size_t bytes = 0;
  // Six characters hold the sum at 999999 at most, so it cannot overflow before the range test.
  // There are no unit suffixes here: \"8K\" is refused and 8192 must be written out.
  bool valid = !value.empty() && value.size() <= 6;
  for (char c : value) {
    if (c < '0' || c > '9') valid = false;
    bytes = bytes * 10 + static_cast<std::size_t>(c - '0');
  }
  if (!valid || bytes < kLeastMaxMessageSize || bytes > kLargestMaxMessageSize)
    throw Exception("hvsyslogd: --max-message-size: \"" + value + "\" is not a size in bytes from " +
                    std::to_string(kLeastMaxMessageSize) + " to " + std::to_string(kLargestMaxMessageSize));
  daemon.SetMaxMessageSize(bytes);
}

}  // namespace

// Built at the first call and never changed afterwards, since recorded steps point into it. An
// entry gives the name, the name of its value or nullptr when it takes none, the help text and the
// function that applies it. The functions are plain pointers that can be compared, so a lambda
// here must capture nothing. The order of the entries is their order in the help.
const std::vector<LongOption>& LongOptions() {
  static const std::vector<LongOption> options = {
      {"--check", nullptr,
       "read the configuration, print every line that can never match or\n"
       "act, or that rsyslog would read otherwise, as FILE:LINE: text, and\n"
       "exit 0 when there is none, else 1; warnings (FILE:LINE: warning:\n"
       "text: plain severities, forwarding without -h) leave the exit\n"
       "code 0; starts nothing and creates no log file",
       [](THVSyslogDaemon& daemon, const std::string&) { daemon.Settings.check_only = true; }},
      {"--crlf", nullptr, "end logged lines with CR LF instead of LF",
       [](THVSyslogDaemon& daemon, const std::string&) { daemon.Settings.line_end = "\r\n"; }},
      {"--file-mode", "MODE",
       "permission bits, in octal, of the log files the daemon creates\n"
       "(default 0640; the umask still applies); existing files keep theirs",
       ApplyFileMode},
      {"--forward-queue-size", "BYTES",
       "memory for the messages waiting for each @@ target: bytes,\n"
       "or with K, M or G (default 32M; at most 100000 messages);\n"
       "when full, the oldest are dropped and counted",
       ApplyForwardQueueSize},
      {"--queue-dir", "DIR",
       "keep the messages of each @@ target that do not fit in memory, or\n"
       "wait for a target that is down, in files in DIR (one set per\n"
       "target); what is still queued at an orderly end is saved there, and\n"
       "sent first at the next start. Each nats:// connection keeps every\n"
       "message there until the stream acknowledges it. Off by default:\n"
       "memory only",
       [](THVSyslogDaemon& daemon, const std::string& value) {
         // ReadCommandLine lets an empty value through for long options, as in \"--queue-dir=\",
         // so an option that cannot use one has to refuse it itself.
         if (value.empty()) throw Exception("hvsyslogd: --queue-dir: the folder is empty");
         daemon.TcpTargets().queue_dir = value;
       }},
      {"--queue-max-size", "BYTES",
       "disk for each target's queue in --queue-dir: bytes, or with K, M\n"
       "or G (default 1G); beyond it the oldest are dropped and counted",
       ApplyQueueMaxSize},
      {"--queue-sync", "WHEN",
       "when queued records are forced to the disk: none (the system\n"
       "decides), batch (the default: once per receive batch or timer\n"
       "tick) or always (at every record)",
       ApplyQueueSync},
      {"--rotate-size", "BYTES",
       "rotate each log file before a write would take it past BYTES\n"
       "(K, M or G as --forward-queue-size): FILE becomes FILE.1, FILE.1\n"
       "becomes FILE.2 and so on; rotation falls between whole lines",
       ApplyRotateSize},
      {"--rotate-daily", nullptr,
       "rotate each log file at its first write after local midnight",
       [](THVSyslogDaemon& daemon, const std::string&) { daemon.Settings.rotation.daily = true; }},
      {"--rotate-keep", "N",
       "keep N rotated files of each log file (1 to 1000, default 7);\n"
       "the oldest beyond N is removed",
       ApplyRotateKeep},
      {"--rotate-compress", nullptr,
       "compress rotated files with gzip (FILE.1.gz, FILE.2.gz...),\n"
       "in the background after the rename",
       [](THVSyslogDaemon& daemon, const std::string&) { daemon.Settings.rotation.compress = true; }},
      {"--file-format", "NAME",
       "line format of the log files whose rule names none (\";NAME\"):\n"
       "traditional (the default), rfc3339, rfc5424 or json",
       ApplyFileFormat},
      {"--max-open-files", "N",
       "keep at most N log files open whose path names message properties\n"
       "(%HOSTNAME%...); the least recently used is closed first (default 1000)",
       ApplyMaxOpenFiles},
      {"--max-message-size", "BYTES",
       "largest message kept whole on every transport and in forwarded\n"
       "copies (480 to 65536, default 8192; 1024 cuts as classic syslogd);\n"
       "a longer one is cut and the cuts are reported",
       ApplyMaxMessageSize},
      {"--message-host", nullptr,
       "log a message under the host name it carries, when it carries one,\n"
       "instead of the name of the address it came from",
       [](THVSyslogDaemon& daemon, const std::string&) { daemon.MessageHostname = true; }},
      {"--severity-and-above", nullptr,
       "read a plain severity in a selector (\"*.err\", \"mail.warning\") as\n"
       "that severity and every more urgent one, as sysklogd and rsyslog\n"
       "do; \"=\", \"!\" and \"!=\" keep their meanings. Without it a plain\n"
       "severity selects that one severity alone",
       ApplySeverityAndAbove},
      {"--nats-auth", "FILE",
       "how nats:// rules and --nats-in sign in: a file readable by its\n"
       "owner alone with lines \"user NAME\" and \"password SECRET\", or\n"
       "\"token SECRET\", or \"creds PATH\" (a NATS credentials file)",
       [](THVSyslogDaemon& daemon, const std::string& value) { daemon.Settings.nats_auth_file = value; }},
      {"--state-dir", "DIR",
       "folder of the daemon's small state (the NATS publisher id; default:\n"
       "the folder of --pidfile, else a new id at every start)",
       [](THVSyslogDaemon& daemon, const std::string& value) { daemon.Settings.state_dir = value; }},
      {"--pidfile", "PATH", "write the process id to PATH once listening; removed at exit",
       [](THVSyslogDaemon& daemon, const std::string& value) { daemon.Settings.pid_file = value; }},
      {"--udp", "[ADDR]:PORT",
       "listen for UDP on ADDR (IPv4, [IPv6], or empty for every address)\n"
       "and PORT (0: any free port); repeatable. Any listener option\n"
       "replaces the default UDP port 514 on every address",
       [](THVSyslogDaemon& daemon, const std::string& value) {
         // One parser serves --udp, --tcp, --tls and --unix and is told by name which of them it
         // reads. Each use adds a listener, which makes these options repeatable.
         daemon.ListenerSpecs.push_back(ParseListenerOption("--udp", value));
       }},
      {"--tcp", "[ADDR]:PORT",
       "listen for TCP (RFC 6587: octet counting or LF/NUL framing) on ADDR\n"
       "and PORT; repeatable; at most 1000 connections (a new one closes\n"
       "the one idle longest), 10 minutes idle, 30 s to end a message begun;\n"
       "without -r, connections from other hosts are closed at once",
       [](THVSyslogDaemon& daemon, const std::string& value) {
         daemon.ListenerSpecs.push_back(ParseListenerOption("--tcp", value));
       }},
      {"--max-tcp-per-host", "N",
       "at most N connections from one address on each TCP listener\n"
       "(default 32; 0: no bound); more are closed at once",
       ApplyMaxTcpPerHost},
      {"--tls", "[ADDR]:PORT",
       "listen for TLS (RFC 5425; port 6514 by convention) on ADDR\n"
       "and PORT; repeatable; framing, bounds and -r as --tcp; 10 s to\n"
       "end the handshake; needs --tls-cert and --tls-key",
       [](THVSyslogDaemon& daemon, const std::string& value) {
         // This name lacks the final dash of the \"--tls-\" prefix that AppliesBeforeLoading looks
         // for. It must stay out of that early pass: applied in both passes, each --tls would add
         // its listener twice.
         daemon.ListenerSpecs.push_back(ParseListenerOption("--tls", value));
       }},
      {"--tls-cert", "FILE",
       "the TLS listeners' certificate (PEM; its chain may follow it),\n"
       "also presented by @@tls:// rules when their server asks",
       [](THVSyslogDaemon& daemon, const std::string& value) { daemon.Settings.tls.cert_file = value; }},
      {"--tls-key", "FILE", "the certificate's private key (PEM), readable by its owner only",
       [](THVSyslogDaemon& daemon, const std::string& value) { daemon.Settings.tls.key_file = value; }},
      {"--tls-ca", "FILE",
       "the CA certificates (PEM) that client certificates, and the servers\n"
       "of @@tls:// rules, must chain to",
       [](THVSyslogDaemon& daemon, const std::string& value) { daemon.Settings.tls.ca_file = value; }},
      {"--tls-server-fingerprint", "HOST=SHA256",
       "trust the server of @@tls://HOST rules by its certificate's SHA-256\n"
       "fingerprint alone (64 hex digits, colons allowed; several joined by\n"
       "\",\"), with no --tls-ca chain or name check; HOST as the rule writes\n"
       "it; repeatable. `openssl x509 -noout -fingerprint -sha256 -in FILE`\n"
       "prints it",
       [](THVSyslogDaemon& daemon, const std::string& value) {
         // Matches the \"--tls-\" prefix and so is applied before any file is loaded, as a new
         // option with that prefix would be without being listed there.
         AddTlsServerPin(value, daemon.Settings.tls_server_pins);
       }},
      {"--tls-peers", "RULE",
       "the TLS clients accepted: anon (the default: no client certificate\n"
       "asked), ca (a certificate that chains to --tls-ca), name:PATTERN,...\n"
       "(such a certificate whose DNS name, or common name, matches a\n"
       "pattern; * stands for any part of one label) or sha256:HEX,...\n"
       "(a certificate with one of these fingerprints)",
       [](THVSyslogDaemon& daemon, const std::string& value) {
         // Assigned, not added: a second --tls-peers replaces the first, so several patterns or
         // fingerprints belong in one value, joined by commas.
         daemon.Settings.tls.peers = TlsPeerRule::Parse(value);
       }},
      {"--rate-limit", "BURST/SECONDS",
       "at most BURST messages from one sender address in each window of\n"
       "SECONDS (off by default); more are dropped, counted per sender and\n"
       "reported at most once a minute; the local socket is never limited",
       ApplyRateLimit},
      {"--allow", "NET",
       "hear only senders in NET (10.0.0.0/8, 2001:db8::/32 or one address)\n"
       "on every network listener; repeatable. Allowed senders are heard\n"
       "without -r, and 127.0.0.1 or ::1 only when a NET holds them; others\n"
       "are dropped unread, counted and reported at most once a minute",
       [](THVSyslogDaemon& daemon, const std::string& value) { daemon.Settings.allowed_senders.Add(value); }},
      {"--unix", "PATH",
       "make a local datagram socket at PATH (mode 0666, removed at exit)\n"
       "whose messages are local; repeatable; put it in a folder of its own,\n"
       "such as /run/hvsyslogd/log.sock",
       [](THVSyslogDaemon& daemon, const std::string& value) {
         daemon.ListenerSpecs.push_back(ParseListenerOption("--unix", value));
       }},
      {"--nats-in", "nats[+tls]://HOST:PORT[,HOST:PORT...]/STREAM/CONSUMER",
       "read the json lines (or rfc5424 lines) of a NATS JetStream stream\n"
       "through its durable pull consumer CONSUMER (made when missing:\n"
       "explicit acknowledgements, at most 1024 unacknowledged) and route\n"
       "each as if received from the host it names; a message is\n"
       "acknowledged once its lines are written; daemons on one consumer\n"
       "share its messages; nats+tls:// checks the servers against\n"
       "--tls-ca; signs in as --nats-auth says; repeatable; a listener\n"
       "option (Linux only)",
       ApplyNatsIn},
      {"--http", "[ADDR]:PORT",
       "serve a read-only view over HTTP on ADDR and PORT: the page /\n"
       "(live messages, filters, a rate chart per host, counters and\n"
       "rules), /api/messages and /api/stream (JSON and Server-Sent\n"
       "Events), /metrics (Prometheus), /api/stats (JSON); 127.0.0.1\n"
       "when ADDR is empty; any address but loopback needs\n"
       "--http-token; no view unless given",
       [](THVSyslogDaemon& daemon, const std::string& value) { ApplyHttp(daemon, value, "--http"); }},
      {"--https", "[ADDR]:PORT",
       "the same view over HTTPS instead, with the certificate and key of\n"
       "--tls-cert and --tls-key (no client certificate asked: --tls-peers\n"
       "is for the TLS listeners); give --http or --https, not both",
       [](THVSyslogDaemon& daemon, const std::string& value) { ApplyHttp(daemon, value, "--https"); }},
      {"--http-token", "FILE",
       "the HTTP view asks every request for \"Authorization:\n"
       "Bearer TOKEN\", TOKEN being the first line of FILE, which\n"
       "only its owner may read; a browser opens /?token=TOKEN once and\n"
       "keeps it in a cookie only this site is sent (HttpOnly, SameSite)",
       [](THVSyslogDaemon& daemon, const std::string& value) { daemon.Settings.http_token_file = value; }},
      {"--http-history", "N",
       "the HTTP view keeps the last N messages (default 10000, at most\n"
       "32 MiB of them) for the page and /api/messages; 0 keeps none",
       ApplyHttpHistory},
      {"--stats-interval", "SECONDS",
       "route the counters every SECONDS as one of the daemon's own\n"
       "messages, \"stats: key=value ...\" (off by default)",
       ApplyStatsInterval},
      {"--popup-interval", "SECONDS",
       "at most one pop-up (a user or computer name as action) per user\n"
       "every SECONDS (default 60; 0: every message); the next one tells\n"
       "how many were held back; \"DOMAIN\\user\" is the user",
       ApplyPopupInterval},
      {"--install-service", nullptr,
       "Windows: register the service \"hvsyslogd\", started with the system,\n"
       "that runs the daemon in the current folder with the other options\n"
       "given here, and exit; refused when the folder's configuration fails\n"
       "--check (its findings are shown)",
       NoEffect},
      {"--uninstall-service", nullptr,
       "Windows: stop and remove the service (or say that it is only\n"
       "marked for deletion while another program holds it), and exit",
       NoEffect},
      {"--configure-service", "FOLDER",
       "Windows: what an installer package runs once it has registered\n"
       "the service: a delayed start, a restart a minute after a crash,\n"
       "FOLDER's access as --install-service sets it, and a firewall rule\n"
       "for UDP port 514 to this program; then exit",
       NoEffect},
      {"--unconfigure-service", nullptr,
       "Windows: delete that firewall rule (the package's removal), and exit",
       NoEffect},
      {"--run-as-service", "FOLDER",
       "Windows: run as the service in FOLDER (the service's command line,\n"
       "written by --install-service)",
       NoEffect},
      {"--help", nullptr, "print this help and exit", NoEffect},
      {"--version", nullptr, "print the banner and exit", NoEffect},
  };
  return options;
}

// Touches no daemon, so a mistake in a long option is found before anything has been applied.
// Steps keep the order of the arguments, and a repeated option gives a step each time.
CommandLine ReadCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (const ShortOption* option = FindShort(argument)) {
      // The null long_option marks a short step; ApplyCommandLine chooses between the two tables
      // by it.
      CommandLineStep step{argument, {}, nullptr};
      if (option->value_name != nullptr) {
        // The value is the next argument as it stands, even when it begins
        // with "-". Without one the reading ends and the option does nothing.
        if (i + 1 >= args.size() || args[i + 1].empty()) break;
        // Moves the index past the value, so that it is not read as an option of its own: \"-f
        // a.conf -h\" gives the two steps \"-f\" with \"a.conf\" and \"-h\".
        step.value = args[++i];
      }
      result.steps.push_back(std::move(step));
      continue;
    }
    // Passed over here are plain words, unknown short options such as \"-x\" and a bare \"--\".
    // Anything longer that begins with \"--\" must be a known option or the start fails.
    if (argument.size() <= 2 || argument.compare(0, 2, "--") != 0) continue;  // not an option: ignored

    std::string name = argument;
    std::optional<std::string> value;
    // Split at the first \"=\", so the value may contain more of them:
    // \"--tls-server-fingerprint=HOST=AB\" gives the value \"HOST=AB\".
    if (std::size_t equals = argument.find('='); equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    const LongOption* option = FindLong(name);
    if (option == nullptr) throw Exception("hvsyslogd: unknown option '" + name + "' (see --help)");
    if (option->value_name == nullptr) {
      // The optional tells an empty value from none at all, so \"--crlf=\" is refused as well.
      if (value) throw Exception("hvsyslogd: option '" + name + "' takes no value");
    } else if (!value) {
      // A missing value raises here, whereas for a short option it quietly ends the reading. The
      // next argument is taken whatever it looks like: \"--pidfile --udp\" makes \"--udp\" the
      // path.
      if (i + 1 >= args.size()) throw Exception("hvsyslogd: option '" + name + "' needs a value");
      value = args[++i];
    }
    // These options are noted as flags besides being recorded as steps. For those whose entry is
    // NoEffect the flag or folder is the sole outcome, as applying the step changes nothing.
    if (name == "--help") result.help = true;
    if (name == "--version") result.version = true;
    if (name == "--check") result.check = true;
    if (name == "--install-service") result.install_service = true;
    if (name == "--uninstall-service") result.uninstall_service = true;
    // The value is present at this point, because the table gives this option a value name and the
    // branch above has either filled it or raised. The same goes for --configure-service.
    if (name == "--run-as-service") result.service_folder = *value;
    if (name == "--configure-service") result.configure_folder = *value;
    if (name == "--unconfigure-service") result.unconfigure_service = true;
    // Options without a value get an empty string, which their functions ignore.
    result.steps.push_back(CommandLineStep{name, value.value_or(std::string()), option});
  }
  return result;
}

// Runs several passes over the same steps, so that what must hold for loading is set before the
// last pass meets a \"-f\". Exceptions are not caught: the steps applied before the failing one
// stay in effect.
void ApplyCommandLine(THVSyslogDaemon& daemon, const CommandLine& command_line) {
  // --check must hold before any -f loads a file, wherever it stands.
  if (command_line.check) daemon.Settings.check_only = true;
  // So must --file-mode, --file-format and --severity-and-above: they hold
  // for every rule of every file.
  for (const CommandLineStep& step : command_line.steps)
    if (AppliesBeforeLoading(step)) step.long_option->apply(daemon, step.value);
  // A check warns about forwarding rules that do nothing without -h.
  if (command_line.check)
    for (const CommandLineStep& step : command_line.steps)
      if (step.long_option == nullptr && step.option == "-h") daemon.ForwardEnabled = true;
  // The steps of the early passes are met again here with the same values, so whatever they do
  // must bear being repeated.
  for (const CommandLineStep& step : command_line.steps) {
    if (step.long_option != nullptr)
      step.long_option->apply(daemon, step.value);
    else
      ApplyShort(daemon, step);
  }
}

namespace {

// Appends one option to the help: the name and value on the left, the help text from column 26 on,
// with each further line of it indented to the same column.
void AppendOption(std::string& out, const std::string& head, std::string_view help) {
  constexpr std::size_t kColumn = 26;
  std::string line = "  " + head;
  // Pads a short head to the column with at least two spaces between: \"  -d\" has 4 characters
  // and gets 22. A head of 25 characters or more, such as \"  --forward-queue-size BYTES\" with
  // 28, stands on a line of its own.
  line += line.size() + 1 < kColumn ? std::string(kColumn - line.size(), ' ') : "\n" + std::string(kColumn, ' ');
  // Takes the help text apart at its line breaks. The last piece has no break after it, and this
  // ends the loop; a text without any break is written in a single round.
  for (std::size_t start = 0;;) {
    std::size_t end = help.find('\n', start);
    line.append(help.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    line += '\n';
    if (end == std::string_view::npos) break;
    // Indents only once another piece is known to follow, so the entry ends without trailing
    // spaces.
    line.append(kColumn, ' ');
    start = end + 1;
  }
  out += line;
}

}  // namespace

// Short options come first, then the long ones, each in table order. Only the opening and closing
// sentences are written here; everything about an option belongs in its table entry.
std::string UsageText() {
  std::string text =
      "Usage: hvsyslogd [OPTION]...\n"
      "Receives syslog messages and routes them by the rules of syslog.conf.\n"
      "\n";
  for (const ShortOption& option : kShortOptions)
    AppendOption(text, option.value_name ? std::string(option.name) + " " + option.value_name : option.name,
                 option.help);
  for (const LongOption& option : LongOptions())
    AppendOption(text, option.value_name ? std::string(option.name) + " " + option.value_name : option.name,
                 option.help);
  text +=
      "\n"
      "TERM and INT end the daemon in order (exit code 0); HUP reopens the log files.\n"
      "Start-up errors end it with exit code 9.\n";
  return text;
}

}  // namespace hv
