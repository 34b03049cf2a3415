// Loading syslog.conf: rules in reverse file order, log files opened at once.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "daemon/config_text.h"
#include "daemon/hvsyslog.h"
#include "daemon/unread_forms.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "util/Text.h"
#include "util/Utils.h"

namespace hv {

void THVSyslogDaemon::LoadConfig(const std::string& file_name) {
  ConfigFileName = file_name.empty() ? "syslog.conf" : file_name;
  if (!FileExists(ConfigFileName)) {
    // The historical text names no file; the second line names it and the reason.
    std::error_code ec;
    const bool folder = std::filesystem::is_directory(ConfigFileName, ec);
    const std::string reason = folder ? "it is a folder" : ec ? ec.message() : "No such file or directory";
    throw Exception(" - Configuration file not found.\r\nhvsyslogd: " + ConfigFileName + ": " + reason);
  }

  std::string bytes;
  if (!ReadWholeFile(ConfigFileName, bytes)) throw EFOpenError("ファイル " + ConfigFileName + " は開けません");
  std::vector<std::string> lines = SplitLines(ConfigTextToUtf8(bytes));
  // rsyslog's directives and RainerScript make no rule: read as selectors
  // they would be rules that never match, or open files they only name.
  const std::vector<UnreadLine> unread = FindUnreadForms(lines);

  // The rules that opened a log file during this load; later rules for the
  // same file, under any spelling, borrow their stream.
  std::vector<TSyslogConf*> open_files;
  std::vector<std::string> findings;  // in reverse file order
  std::size_t warnings = 0;
  // The first plain-severity rule of the file, and where its warning goes
  // among the findings.
  std::optional<std::pair<std::size_t, std::size_t>> plain_severity;
  int counter = 0;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string& line = *it;
    ++counter;
    if (DebugMode) ListConfigLine(line, counter);
    if (line.empty() || line[0] == '#') continue;
    const std::size_t line_number = lines.size() - static_cast<std::size_t>(counter) + 1;
    if (const UnreadLine& form = unread[line_number - 1]; form.skipped) {
      if (!form.finding.empty())
        findings.push_back(ConfigFileName + ":" + std::to_string(line_number) + ": " + form.finding);
      continue;
    }
    Rules.push_back(std::make_unique<TSyslogConf>(
        line, Settings.severity_and_above ? PlainSeverity::kAndMoreUrgent : PlainSeverity::kExact));
    TSyslogConf& rule = *Rules.back();
    if (Settings.check_only && rule.HasPlainSeverity && !Settings.severity_and_above)
      plain_severity.emplace(line_number, findings.size());
    if (Settings.check_only && rule.Kind == akForward && !ForwardEnabled) {
      findings.push_back(ConfigWarning(line_number, "forwarding rule \"" + EscapeControls(rule.ActionText) +
                                                        "\" does nothing: forwarding is off without -h"));
      ++warnings;
    }
    for (auto finding = rule.Findings.rbegin(); finding != rule.Findings.rend(); ++finding)
      findings.push_back(ConfigFileName + ":" + std::to_string(line_number) + ": " + *finding);
    // A rule whose line format or filter is refused never acts (its finding
    // says why).
    if (rule.FormatRefused || rule.FilterRefused) continue;
    // A check of the configuration opens and creates no file.
    // A path with message properties names its files as messages come.
    if (rule.Kind == akFile && !rule.FilePath.HasProperties() && rule.FilePath.Error().empty() && !Settings.check_only)
      OpenRuleFile(rule, open_files);
    if (rule.Kind == akForward) AttachForwardTarget(rule, line);
    if (rule.Kind == akForward && IsTlsForwardAction(rule.ActionText)) PrepareTlsForwarding(rule, line_number);
    if (rule.Kind == akJetStream) AttachJetStreamTarget(rule, line_number);
    rule.Output = MakeAction(rule, *this);
  }

  if (plain_severity) {
    const auto [line_number, at] = *plain_severity;
    findings.insert(
        findings.begin() + static_cast<std::ptrdiff_t>(at),
        ConfigWarning(line_number,
                      "a plain severity selects that severity alone here (\"*.err\" takes err, not crit), not the more "
                      "urgent ones too as in sysklogd and rsyslog; --severity-and-above reads it so "
                      "(said once per file)"));
    ++warnings;
  }
  ConfigErrors += findings.size() - warnings;
  StopRuleList.Collect(Rules);
  std::vector<PropertyFilter*> filters;
  for (const auto& rule : Rules)
    if (rule->Filter) filters.push_back(&*rule->Filter);
  PropertyFilter::GroupContains(filters);
  ConfigFindings.insert(ConfigFindings.end(), findings.rbegin(), findings.rend());  // in file order
  if (Rules.empty()) throw Exception(" - Valid configuration line not found in \"" + ConfigFileName + "\".");
}

std::string THVSyslogDaemon::ConfigWarning(std::size_t line_number, const std::string& text) const {
  return ConfigFileName + ":" + std::to_string(line_number) + ": warning: " + text;
}

void THVSyslogDaemon::OpenRuleFile(TSyslogConf& rule, std::vector<TSyslogConf*>& open_files) {
  for (TSyslogConf* owner : open_files) {
    // A file that is open exists, so a spelling of it exists too.
    if (owner->ActionText == rule.ActionText || SameFile(owner->ActionText, rule.ActionText)) {
      rule.Stream = owner->Stream;
      return;
    }
  }
  rule.OwnedStream = OpenLogFile(rule.ActionText);
  rule.Stream = rule.OwnedStream.get();
  open_files.push_back(&rule);
}

std::unique_ptr<FileStream> THVSyslogDaemon::OpenLogFile(const std::string& path) {
  std::size_t last_separator = path.rfind(kFolderSeparator);
  if (last_separator != std::string::npos && last_separator > 0)
    ForceDirectories(path.substr(0, last_separator), kDefaultFolderMode);
  // Created by the open itself, with the daemon's file mode: creating first
  // and opening after would leave a moment in which the name could be swapped.
  return FileStream::OpenForAppend(path, Settings.file_mode);
}

std::unique_ptr<FileStream> THVSyslogDaemon::OpenMessageLogFile(const std::string& path,
                                                                std::size_t fixed_folder_length) {
  const std::size_t last_separator = path.find_last_of(kFolderSeparator == '/' ? "/" : "/\\");
  if (last_separator != std::string::npos && last_separator > fixed_folder_length) {
    ForceFoldersBelow(path.substr(0, last_separator), fixed_folder_length, kDefaultFolderMode);
    return FileStream::OpenForAppend(path, Settings.file_mode);
  }
  // The file lies in the fixed folder: that folder is made only when the
  // open fails, not for every file opened.
  try {
    return FileStream::OpenForAppend(path, Settings.file_mode);
  } catch (const EFOpenError&) {
    if (fixed_folder_length == 0) throw;
    ForceDirectories(path.substr(0, fixed_folder_length), kDefaultFolderMode);
  }
  return FileStream::OpenForAppend(path, Settings.file_mode);
}

void THVSyslogDaemon::ListConfigLine(const std::string& line, int counter) {
  char number[16];
  std::snprintf(number, sizeof number, "%.3d", counter);
  std::string text = "### No.";
  text += number;
  text += " : ";
  if (line.empty() || line[0] == '#') text += " --- comment --- ";
  text += line;
  text += "\r\n";
  ConsoleWriteStdOut(text);
}

}  // namespace hv
