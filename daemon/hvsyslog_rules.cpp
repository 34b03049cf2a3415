// Building rules from configuration lines and matching their selectors.
#include "daemon/hvsyslog_rules.h"

#include "platform/paths.h"
#include "util/Ctype.h"
#include "util/StrToInt.h"
#include "util/Utils.h"

namespace hv {

const std::array<const char*, 24> FacilityNames = {
    "kern",   "user",   "mail",   "daemon", "auth:security", "syslog", "lpr",    "news",
    "cron",   "uucp",   "authpriv", "ftp",  "ntp",           "audit",  "alart",  "cron",
    "local0", "local1", "local2", "local3", "local4",        "local5", "local6", "local7",
};

const std::array<const char*, 8> SeverityNames = {
    "emerg:panic", "alart", "crit", "error:err", "warn:warning", "notice", "info", "debug",
};

int FacilityIndex(int code) {
  if (code == 8) return 9;
  if (code == 9) return 8;
  if (code >= 23) return 23;
  return code;
}

int SeverityIndex(int code) { return code >= 0 && code <= 6 ? code : 7; }

bool IsFilePath(std::string_view text) {
  if constexpr (kDriveLetterPaths) {
    return text.size() >= 4 && IsAlpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
           text[2] == '\\';
  } else {
    return !text.empty() && text[0] == '/';
  }
}

namespace {

// A table entry is "keyword" or "keyword:alias"; an empty text names none.
bool EntryHasKeyword(std::string_view entry, std::string_view keyword) {
  if (keyword.empty()) return false;
  std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos) return entry == keyword;
  return entry.substr(0, colon) == keyword || entry.substr(colon + 1) == keyword;
}

}  // namespace

TSyslogConf::TSyslogConf(const std::string& line) {
  std::string text = line;
  for (char& c : text)
    if (c == '\t') c = ' ';
  std::string selector(TrimControl(GetField(0, ' ', text)));
  FacilityText = std::string(TrimControl(GetField(0, '.', selector)));
  SeverityText = std::string(TrimControl(GetField(1, '.', selector)));
  ActionText = std::string(TrimControl(GetField(1, ' ', text)));
  Kind = ClassifyAction();
  for (int pri = 0; pri < 256; ++pri) selects_[pri] = MatchesSelectorByName(static_cast<std::uint8_t>(pri));
}

ActionKind TSyslogConf::ClassifyAction() const {
  ActionKind kind = akNetSend;
  if (ActionText == "STDOUT") kind = akStdOut;
  if (ActionText == "STDERR") kind = akStdErr;
  if (ActionText == "CONSOLE") kind = akConsole;
  if (ActionText == "EVENTLOG") kind = akEventLog;
  if (!ActionText.empty() && ActionText[0] == '@') kind = akForward;
  if (IsFilePath(ActionText)) kind = akFile;
  return kind;
}

bool TSyslogConf::MatchesSelectorByName(std::uint8_t pri) const {
  int facility = pri / 8;
  int severity = pri % 8;
  bool facility_matches =
      FacilityText == "*" || EntryHasKeyword(FacilityNames[FacilityIndex(facility)], FacilityText);
  if (!facility_matches) return false;
  return SeverityText == "*" || EntryHasKeyword(SeverityNames[SeverityIndex(severity)], SeverityText);
}

bool TSyslogConf::ParseForwardTarget(std::string& host, int& port) const {
  std::string target = GetField(1, '@', ActionText);
  if (target.empty()) return false;
  host = GetField(0, ':', target);
  std::optional<std::int32_t> value = StrToIntOpt(GetField(1, ':', target));
  port = value ? *value : 514;
  return true;
}

}  // namespace hv
