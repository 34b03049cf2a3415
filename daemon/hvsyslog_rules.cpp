// Building rules from configuration lines and matching their selectors.
#include "daemon/hvsyslog_rules.h"

#include "daemon/jetstream/nats_target.h"
#include "daemon/tcp_forwarding.h"
#include "platform/paths.h"
#include "util/Ctype.h"
#include "util/HostPort.h"
#include "util/StrToInt.h"
#include "util/Text.h"
#include "util/Utils.h"

namespace hv {

// Turns one configuration line into a rule: which PRI values it takes, what kind of action it has,
// and the findings that explain why it may not work. The constructor drives it all: a line
// starting with ":" goes to the property filter reader, any other to the selector reader, and both
// fill ActionText. ClassifyAction then derives Kind from that text, and the finding steps branch
// on Kind, so they have to run after it. Problems met here are collected as text in Findings, and
// the refused flags mark rules whose filter or format cannot be used.
const std::array<const char*, 24> FacilityNames = {
    "kern",   "user",   "mail",     "daemon", "auth:security", "syslog", "lpr",    "news",
    "cron",   "uucp",   "authpriv", "ftp",    "ntp",           "audit",  "alart",  "cron",
    "local0", "local1", "local2",   "local3", "local4",        "local5", "local6", "local7",
};

const std::array<const char*, 8> SeverityNames = {
    "emerg:panic", "alart", "crit", "error:err", "warn:warning", "notice", "info", "debug",
};

// Code 8 gives position 9, "uucp", and code 9 gives position 8, "cron". Negative codes come back
// unchanged, so the caller must pass 0 or more before indexing FacilityNames.
int FacilityIndex(int code) {
  if (code == 8) return 9;
  if (code == 9) return 8;
  if (code >= 23) return 23;
  return code;
}

// Negative codes also give 7, so the result is a valid index into SeverityNames for any int.
int SeverityIndex(int code) { return code >= 0 && code <= 6 ? code : 7; }

bool IsFilePath(std::string_view text) {
  if constexpr (kDriveLetterPaths) {
    // At least one character must follow the backslash: "C:\" alone is no file path.
    if (text.size() >= 4 && IsAlpha(static_cast<unsigned char>(text[0])) && text[1] == ':' && text[2] == '\\')
      return true;
    // A network share, "\\server\share\file": a server, a share and a file name.
    if (!text.starts_with("\\\\") || text.size() < 7) return false;
    // In "\\server\share\file" share is 8 and file, found below, is 14. A share of 2 means the
    // server name is empty.
    const std::size_t share = text.find('\\', 2);
    if (share == std::string_view::npos || share == 2) return false;
    // "\\.\" and "\\?\" name devices and raw paths, not servers.
    if (share == 3 && (text[2] == '.' || text[2] == '?')) return false;
    const std::size_t file = text.find('\\', share + 1);
    // Refuses an empty share name, as in "\\server\\file", and a path that ends at the share's
    // backslash.
    return file != std::string_view::npos && file > share + 1 && file + 1 < text.size();
  } else {
    return !text.empty() && text[0] == '/';
  }
}

namespace {

// Tabs become blanks and every run of blanks outside double quotes one
// blank, so that any white space between selector and action separates them.
std::string CollapseBlanks(std::string_view line) {
  std::string text;
  text.reserve(line.size());
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    // Applies inside quotes too; only the collapsing below respects them.
    if (c == '\t') c = ' ';
    // A leading run of blanks shrinks to one but is not removed, which leaves the first field
    // empty and lets ReadSelectorAndAction report the missing selector.
    if (c == ' ' && !quoted && !text.empty() && text.back() == ' ') continue;
    text.push_back(c);
  }
  return text;
}

bool HasFolderSeparator(std::string_view text) {
  return text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos;
}

// "DOMAIN\user": a Windows account, which the messenger takes as the user.
bool IsDomainUser(std::string_view text) {
  // Exactly one backslash with text on both sides and no "/": "OFFICE\anna" passes, "a\b\c" does
  // not.
  const std::size_t separator = text.find('\\');
  return separator != std::string_view::npos && separator > 0 && separator + 1 < text.size() &&
         text.find('\\', separator + 1) == std::string_view::npos && text.find('/') == std::string_view::npos;
}

}  // namespace

TSyslogConf::TSyslogConf(const std::string& line, PlainSeverity plain) : Line(TrimControl(line)) {
  if (!line.empty() && line[0] == ':') {
    // A refused filter ends construction here: Kind stays akNone and the filter's error is the
    // only finding.
    if (!ReadFilterAndAction()) return;
  } else {
    ReadSelectorAndAction(line, plain);
  }
  const std::optional<std::string> format_name = SplitFormatSuffix(ActionText);
  Kind = ClassifyAction();
  AddActionFindings();
  if (format_name) AddFormatFindings(*format_name);
}

void TSyslogConf::ReadSelectorAndAction(const std::string& line, PlainSeverity plain) {
  const std::string text = CollapseBlanks(line);
  std::string selector(TrimControl(GetField(0, ' ', text)));
  // These two texts are just the first two dot-separated fields of the selector; matching relies
  // on selects_, compiled from the whole selector.
  FacilityText = std::string(TrimControl(GetField(0, '.', selector)));
  SeverityText = std::string(TrimControl(GetField(1, '.', selector)));
  ActionText = std::string(TrimControl(GetField(1, ' ', text)));
  CompiledSelector compiled = CompileSelector(selector, plain);
  selects_ = compiled.selects;
  HasPlainSeverity = compiled.plain_severity;
  // For an empty selector this one message stands in place of the compiler's findings.
  if (selector.empty())
    Findings.emplace_back("the line begins with a blank, so it has no selector");
  else
    Findings = std::move(compiled.findings);
}

bool TSyslogConf::ReadFilterAndAction() {
  // The value is read from the line as written: blanks inside its quotes count.
  ParsedFilter parsed = PropertyFilter::Parse(Line);
  if (!parsed.filter) {
    Findings.push_back(std::move(parsed.error));
    FilterRefused = true;
    return false;
  }
  Filter = std::move(parsed.filter);
  ActionText = std::move(parsed.action);
  // Every PRI bit is set because Matches tests selects_ before the filter; with a bit left clear,
  // the filter would never see messages of that PRI.
  selects_.set();
  return true;
}

// Each branch that adds a finding falls through to FormatRefused at the end, and only the last
// branch returns early. Format can therefore be set on a refused rule: json on an "@host" action
// is a known format, yet refused.
void TSyslogConf::AddFormatFindings(const std::string& name) {
  Format = LineFormatByName(name);
  const std::string quoted = "\"" + name + "\"";
  if (!Format) {
    Findings.push_back("unknown line format " + quoted + " (known: " + KnownLineFormats() + "); the rule never acts");
  } else if (Kind == akForward && *Format != LineFormatName::kTraditional && *Format != LineFormatName::kRfc5424) {
    Findings.push_back("forwarding takes the line format traditional or rfc5424, not " + quoted +
                       "; the rule never acts");
  } else if (Kind == akJetStream && *Format != LineFormatName::kJson && *Format != LineFormatName::kRfc5424) {
    Findings.push_back("a nats:// rule takes the line format json (the default) or rfc5424, not " + quoted +
                       "; the rule never acts");
  } else if (Kind == akEventLog || Kind == akNetSend || Kind == akStop) {
    Findings.push_back("\"" + EscapeControls(ActionText) + "\" takes no line format (" + quoted +
                       "); the rule never acts");
  } else {
    return;
  }
  FormatRefused = true;
}

void TSyslogConf::AddActionFindings() {
  const std::string quoted = "\"" + EscapeControls(ActionText) + "\"";
  // Has to come first: ClassifyAction gives an empty text akNetSend, and the user-name checks
  // below read ActionText[0].
  if (ActionText.empty()) {
    Findings.emplace_back("no action after the selector");
  } else if (Kind == akFile) {
    // A path whose property cannot be read would name a file literally
    // "%...%": the rule opens no file and never acts instead.
    FilePath = PathTemplate::Parse(ActionText);
    if (!FilePath.Error().empty()) Findings.push_back(FilePath.Error());
  } else if (Kind == akNetSend) {
    if (ActionText.rfind(":omusrmsg:", 0) == 0)
      Findings.push_back("rsyslog's \":omusrmsg:\" action is not read; the rule sends to the user named " + quoted +
                         "; write the user name alone");
    // The exact upper-case words were already classified as their own kinds, so a match here
    // differs in case, such as "stdout".
    for (const char* word : {"STDOUT", "STDERR", "CONSOLE", "EVENTLOG"})
      if (EqualsIgnoreCase(ActionText, word))
        Findings.push_back(quoted + " is taken as a user name; the action word is " + word);
    if ((HasFolderSeparator(ActionText) && !IsDomainUser(ActionText)) || ActionText[0] == '.' || ActionText[0] == '~')
      Findings.push_back(quoted + " is not an absolute path, so it is taken as a user name");
  } else if (Kind == akForward) {
    AddForwardOptionFindings();
    std::string host;
    int port = 0;
    // Host and port serve only this check and are then discarded.
    const bool parsed =
        IsTcpForwardAction(ActionText) ? ParseTcpForwardTarget(ActionText, host, port) : ParseForwardTarget(host, port);
    if (!parsed || host.empty()) Findings.push_back(quoted + " names no host to forward to");
  } else if (Kind == akJetStream) {
    const NatsTarget target = ParseNatsAction(ActionText);
    if (!target.error.empty()) Findings.push_back(quoted + " " + target.error + "; the rule never acts");
  }
}

// rsyslog's "@(o,z9)host" and "@@(o)host": the options in parentheses are
// not read, so they stay part of the host name.
void TSyslogConf::AddForwardOptionFindings() {
  // For "@(o,z9)host" open is 1 and close is 6, so six characters, "(o,z9)", are quoted. Without a
  // closing parenthesis the rest of the text is taken.
  const std::size_t open = ActionText.find_first_not_of('@');
  if (open == std::string::npos || ActionText[open] != '(') return;
  const std::size_t close = ActionText.find(')', open);
  const std::string options = ActionText.substr(open, close == std::string::npos ? close : close - open + 1);
  Findings.push_back("rsyslog's forwarding options \"" + EscapeControls(options) +
                     "\" are not read; they are taken as part of the host name");
}

ActionKind TSyslogConf::ClassifyAction() const {
  // Whatever no test below recognises is a user name. The tests run in sequence and a later match
  // overrides an earlier one; the word tests are case-sensitive.
  ActionKind kind = akNetSend;
  if (ActionText == "STDOUT") kind = akStdOut;
  if (ActionText == "STDERR") kind = akStdErr;
  if (ActionText == "CONSOLE") kind = akConsole;
  if (ActionText == "EVENTLOG") kind = akEventLog;
  if (ActionText == "stop" || ActionText == "~") kind = akStop;
  if (!ActionText.empty() && ActionText[0] == '@') kind = akForward;
  if (IsNatsAction(ActionText)) kind = akJetStream;
  if (IsFilePath(ActionText)) kind = akFile;
  return kind;
}

// "@loghost:1514" gives "loghost" and 1514. On false, host and port are left untouched; on true
// the host may still be empty, so callers test both.
bool TSyslogConf::ParseForwardTarget(std::string& host, int& port) const {
  std::string target = GetField(1, '@', ActionText);
  if (target.empty()) return false;
  HostPortText split = SplitHostPort(target);
  host = split.host;
  std::optional<std::int32_t> value = StrToIntOpt(split.port);
  // A port that does not read as a number falls back to 514, the standard syslog port, instead of
  // failing the parse.
  port = value ? *value : 514;
  return true;
}

}  // namespace hv
