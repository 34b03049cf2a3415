// The rules of syslog.conf: one selector (facility.severity) or property
// filter (":PROPERTY, OPERATION, \"VALUE\"") and one action per line, and the
// daemon's keyword tables.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/action_health.h"
#include "daemon/actions/action.h"
#include "daemon/formats/format_names.h"
#include "daemon/jetstream/jetstream_targets.h"
#include "daemon/path_template.h"
#include "daemon/property_filter.h"
#include "daemon/selector.h"
#include "daemon/stats/rule_counts.h"
#include "platform/files.h"
#include "util/Text.h"

namespace hv {

class ForwardTarget;

enum ActionKind : std::uint8_t {
  akFile,
  akConsole,
  akStdOut,
  akStdErr,
  akForward,
  // "nats://...": JetStream publications (daemon/jetstream/).
  akJetStream,
  akNetSend,
  akEventLog,
  // "stop" (or rsyslog's legacy "~"): the message goes to no rule below this one.
  akStop,
  akNone,
};

// Entries are "keyword" or "keyword:alias", indexed by facility ordinal and
// severity code. "cron" stands at positions 8 and 15.
extern const std::array<const char*, 24> FacilityNames;
extern const std::array<const char*, 8> SeverityNames;

// Position in FacilityNames of a facility code: 8 and 9 swap, 23 and above give 23.
int FacilityIndex(int code);
// Position in SeverityNames of a severity code: above 6 gives 7.
int SeverityIndex(int code);

// A log-file action: a text that begins with "/" (an absolute path).
bool IsFilePath(std::string_view text);

class TSyslogConf {
 public:
  // Builds the rule from one configuration line as read; `plain` says what a
  // plain severity in its selector takes.
  explicit TSyslogConf(const std::string& line, PlainSeverity plain = PlainSeverity::kExact);
  TSyslogConf(const TSyslogConf&) = delete;
  TSyslogConf& operator=(const TSyslogConf&) = delete;

  // The open log file of an akFile rule; shared by rules of one load that
  // name the same path, owned by the first of them.
  FileStream* Stream = nullptr;
  std::unique_ptr<FileStream> OwnedStream;
  std::string FacilityText;
  std::string SeverityText;
  std::string ActionText;
  // The line as read, without surrounding control characters, for reports.
  std::string Line;
  ActionKind Kind = akNone;
  // The line format of its ";NAME" suffix; none when the action has no
  // suffix (its kind's default applies). FormatRefused: the suffix names no
  // format, or one the kind of action does not take: the rule never acts,
  // and its finding says why.
  std::optional<LineFormatName> Format;
  bool FormatRefused = false;
  // The property filter of a rule written ":PROPERTY, ...", which takes
  // every PRI; none for a selector rule. FilterRefused: the filter cannot
  // be read, the rule never acts and its finding says why.
  std::optional<PropertyFilter> Filter;
  bool FilterRefused = false;
  // Whether the action fails, and what its reports have not said yet.
  ActionHealth Health;
  // What the rule did, for the counters.
  RuleCounts Counts;
  // The path of an akFile rule, read once. One with message properties in
  // it names a file per message, opened when a line comes (OpenFileCache);
  // one with an unknown property names none, and the rule never acts.
  PathTemplate FilePath;
  // The destination of an akForward rule; shared by the rules that name the
  // same host and port, owned by the daemon. None for "@" alone.
  ForwardTarget* Target = nullptr;
  // The connection of an akJetStream rule; shared by the rules that name the
  // same servers, owned by the daemon.
  JetStreamTargets::Target* JetStreamTarget = nullptr;
  // What the rule does with a message (daemon/actions/); made when the
  // configuration is loaded, null for a rule that never acts.
  std::unique_ptr<Action> Output;

  ActionKind ClassifyAction() const;
  bool MatchesSelector(std::uint8_t pri) const { return selects_[pri]; }
  // The selector, and the filter when the rule has one.
  bool Matches(const MessageRecord& record) const {
    return selects_[record.Pri()] && (!Filter || Filter->Matches(record));
  }
  // The selector holds a plain severity whose reading PlainSeverity decides.
  bool HasPlainSeverity = false;
  // Why the rule can never match or never act (empty when it can); the
  // loader reports them with the file name and line number.
  std::vector<std::string> Findings;
  // The host and port of an akForward action; false when "@" names no host.
  bool ParseForwardTarget(std::string& host, int& port) const;

 private:
  // Read the selector or filter and the action text of the line; a filter
  // that cannot be read gives false, with its finding.
  void ReadSelectorAndAction(const std::string& line, PlainSeverity plain);
  bool ReadFilterAndAction();
  void AddActionFindings();
  void AddForwardOptionFindings();
  // Checks the format of a ";NAME" suffix against the kind of action.
  void AddFormatFindings(const std::string& name);
  // Whether the selector takes each PRI value, worked out once from the
  // keyword tables so that matching a message is one look-up.
  std::bitset<256> selects_;
};

}  // namespace hv
