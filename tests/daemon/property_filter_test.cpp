// Property filter rules: every property and operation against messages of
// both forms, negation, case-blind forms, escapes in the value, the action
// after the filter, and the lines that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "daemon/hvsyslog_rules.h"
#include "platform/paths.h"
#include "syslog/IdSysLogMessage.h"

namespace hv::test {
namespace {

// An absolute log file path of this system.
const std::string kLogPath = kDriveLetterPaths ? "C:\\var\\log\\x.log" : "/var/log/x.log";

// RFC 3164 form: the tag is "sshd[77]:", so the program name is "sshd" and msg begins with the
// blank after the colon.
const char* const kSshd = "<13>Jan  1 09:05:03 web01 sshd[77]: Failed password for root";
// RFC 5424 form: the 1 after the priority is the version, and the two dashes are an empty message
// id and empty structured data, so msg is just "job done" with no leading blank.
const char* const kCron = "<13>1 2026-12-17T09:05:03Z web02 CRON 12 - - job done";
// After the C++ escapes the message text holds plain quotes and a single backslash: say "hi"
// c:\path.
const char* const kQuotes = "<13>Jan  1 09:05:03 web01 app: say \"hi\" c:\\path";
// No colon follows any word, so no tag is split off: the whole text counts as msg and the program
// name is empty.
const char* const kNoTag = "<13>Jan  1 09:05:03 web01 no tag here";

// Whether the rule of `filter` (an action is added) takes the datagram.
bool Takes(const std::string& filter, const std::string& datagram) {
  // A filter with no action is itself a finding, so a log file action is appended to make the rule
  // complete.
  TSyslogConf rule(filter + " " + kLogPath);
  // A filter that fails to parse never matches, which would look like a correct answer in the rows
  // that expect false. Checking the findings here keeps such a row from passing unnoticed.
  EXPECT_TRUE(rule.Findings.empty()) << filter << ": " << ::testing::PrintToString(rule.Findings);
  TIdSysLogMessage message("192.0.2.10");
  message.ReadFromStream(datagram, datagram.size(), "192.0.2.7");
  // The record is given pointers to the message and the datagram, so both have to stay alive until
  // Matches has returned.
  const MessageRecord record(message, &message, &datagram, 0);
  return rule.Matches(record);
}

// Values in the rows are escaped twice, once for C++ and once for the filter. The source text
// \\\"hi\\\" reaches the parser as \"hi\" and is searched as "hi" in plain quotes; c:\\\\path
// arrives as c:\\path and is searched as c:\path.
TEST(PropertyFilter, each_property_and_operation_matches_what_rsyslog_would) {
  const struct {
    const char* filter;
    const char* datagram;
    bool takes;
  } rows[] = {
      // msg: the text after the tag's colon, its blank included; RFC 5424's MSG.
      {":msg, contains, \"password\"", kSshd, true},
      {":msg, contains, \"Password\"", kSshd, false},
      {":msg, startswith, \" Failed\"", kSshd, true},
      {":msg, startswith, \"Failed\"", kSshd, false},
      {":msg, isequal, \" Failed password for root\"", kSshd, true},
      {":msg, isequal, \" Failed password for roo\"", kSshd, false},
      {":msg, endswith, \"root\"", kSshd, true},
      {":msg, endswith, \"for\"", kSshd, false},
      {":msg, isequal, \"job done\"", kCron, true},
      {":msg, isequal, \"no tag here\"", kNoTag, true},
      {":hostname, isequal, \"web01\"", kSshd, true},
      {":hostname, isequal, \"WEB01\"", kSshd, false},
      {":hostname, startswith, \"web0\"", kCron, true},
      {":fromhost-ip, startswith, \"192.0.2.\"", kSshd, true},
      {":fromhost-ip, isequal, \"192.0.2.70\"", kSshd, false},
      {":programname, isequal, \"sshd\"", kSshd, true},
      {":programname, isequal, \"sshd[77]\"", kSshd, false},
      {":programname, isequal, \"CRON\"", kCron, true},
      {":programname, isequal, \"\"", kNoTag, true},
      {":syslogtag, isequal, \"sshd[77]:\"", kSshd, true},
      {":syslogtag, endswith, \"]:\"", kSshd, true},
      {":syslogtag, isequal, \"sshd\"", kSshd, false},
      // Negation.
      {":msg, !contains, \"password\"", kSshd, false},
      {":msg, !contains, \"cron\"", kSshd, true},
      {":hostname, ! isequal, \"web02\"", kSshd, true},
      // Case-blind forms: the value and the property in any case.
      {":msg, contains_i, \"PASSWORD\"", kSshd, true},
      {":msg, contains_i, \"pAsSwOrDs\"", kSshd, false},
      {":hostname, isequal_i, \"WEB01\"", kSshd, true},
      {":hostname, isequal_i, \"WEB0\"", kSshd, false},
      {":msg, startswith_i, \" FAILED\"", kSshd, true},
      {":msg, endswith_i, \"ROOT\"", kSshd, true},
      {":msg, endswith_i, \"ROO\"", kSshd, false},
      {":programname, !isequal_i, \"SSHD\"", kSshd, false},
      // Escapes in the value: \" and \\; any other backslash is itself.
      {":msg, contains, \"say \\\"hi\\\" c:\\\\path\"", kQuotes, true},
      {":msg, endswith, \"c:\\path\"", kQuotes, true},
      {":msg, contains, \"say \\\"ho\"", kQuotes, false},
      // Spelling: blanks after the commas optional, property names in any case.
      {":msg,contains,\"password\"", kSshd, true},
      {":msg ,\tcontains ,  \"password\"", kSshd, true},
      {":HostName, isequal, \"web01\"", kSshd, true},
      {":msg, contains, \"\"", kSshd, true},
  };
  for (const auto& row : rows) EXPECT_EQ(Takes(row.filter, row.datagram), row.takes) << row.filter;
}

// The "contains" search skips ahead by the byte that ends each window: any
// window it may skip must hold no match. Every piece of texts with repeated
// bytes, at the start, inside and at the end, is found; pieces changed in
// one byte are found exactly where a plain search finds them; a value
// longer than the skip table's 255 is found too.
TEST(PropertyFilter, contains_finds_what_a_plain_search_finds) {
  // The value is 301 bytes long, and with the x and y around it the text has 303. The only b
  // stands near the end, so nearly every window looks alike.
  const std::string long_value = std::string(300, 'a') + "b";
  // None of these texts holds a quote or a backslash, so each piece can be put between the
  // filter's quotes without escaping. A new text has to keep to that.
  const std::vector<std::string> texts = {"abababcabcabcd aab", "Failed password for root", "nnnnomatch nomatch1x",
                                          "x" + long_value + "y"};
  for (const std::string& text : texts) {
    for (std::size_t at = 0; at < text.size(); ++at) {
      // Lengths run 1 to 12 one by one, then 109, 206 and 303. Only the last exceeds 255, and it
      // fits only at position 0 of the long text, so a change to the step or to that text can lose
      // the long case.
      for (std::size_t length = 1; at + length <= text.size(); length += (length < 12 ? 1 : 97)) {
        std::string value = text.substr(at, length);
        for (int changed = 0; changed < 2; ++changed) {
          // The middle byte always really changes: an a becomes c, anything else becomes a. "abab"
          // turns into "abcb". The changed piece may still occur elsewhere in the text, so the
          // expected answer is searched for below, not assumed to be false.
          if (changed == 1) value[value.size() / 2] = value[value.size() / 2] == 'a' ? 'c' : 'a';
          auto folded = [](std::string t, int (*fold)(int)) {
            // The cast to unsigned char is needed because the C case functions are undefined for
            // negative values other than EOF.
            for (char& c : t) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
            return t;
          };
          const bool plain = text.find(value) != std::string::npos;
          // Both sides are lower-cased for the expected answer, while the filter below gets the
          // value in upper case and the text unchanged, so a match there depends on the filter's
          // own folding.
          const bool blind = folded(text, ::tolower).find(folded(value, ::tolower)) != std::string::npos;
          const std::pair<std::string, bool> cases[] = {
              {":msg, contains, \"" + value + "\" /x", plain},
              {":msg, contains_i, \"" + folded(value, ::toupper) + "\" /x", blind}};
          for (const auto& [line, expected] : cases) {
            const ParsedFilter parsed = PropertyFilter::Parse(line);
            // An assertion that stops the test, since the next line dereferences the filter.
            ASSERT_TRUE(parsed.filter) << line;
            EXPECT_EQ(parsed.filter->MatchesValue(text), expected) << line << " in " << text;
          }
        }
      }
    }
  }
  // Value and text differ in the case of both letters, "aB" against "Ab"; the blank in "xxa b"
  // must still break the match.
  const ParsedFilter blind = PropertyFilter::Parse(":msg, contains_i, \"aB\" /x");
  EXPECT_TRUE(blind.filter->MatchesValue("xxAbxx"));
  EXPECT_TRUE(blind.filter->MatchesValue("xxab"));
  EXPECT_FALSE(blind.filter->MatchesValue("xxa b"));
}

// The action starts after the closing quote, not at the first blank: the double blank inside "a
// b" belongs to the value, and in "x"STDERR no blank separates the two. The last two rows show
// that stop and ~ mean the same after a plain selector.
TEST(PropertyFilter, the_action_after_the_filter_is_read_as_after_a_selector) {
  const struct {
    std::string line;
    // The text expected without its format suffix: ";json" is cut off, whereas the @ of a forward
    // action stays.
    std::string action;
    ActionKind kind;
  } rows[] = {
      {":msg, contains, \"a  b\"   " + kLogPath + ";json", kLogPath, akFile},
      {":hostname, isequal, \"r1\"\t@10.0.0.1:5140", "@10.0.0.1:5140", akForward},
      {":programname, isequal, \"su\" root,admin", "root,admin", akNetSend},
      {":msg, contains, \"x\"STDERR", "STDERR", akStdErr},
      {":msg, contains, \"noise\" stop", "stop", akStop},
      {":msg, contains, \"noise\" ~", "~", akStop},
      {"mail.* stop", "stop", akStop},
      {"*.* ~", "~", akStop},
  };
  for (const auto& row : rows) {
    TSyslogConf rule(row.line);
    EXPECT_TRUE(rule.Findings.empty()) << row.line << ": " << ::testing::PrintToString(rule.Findings);
    EXPECT_EQ(rule.ActionText, row.action) << row.line;
    EXPECT_EQ(rule.Kind, row.kind) << row.line;
  }
  // The table has no column for the format, so the suffix cut from the action text is checked here
  // on its own.
  TSyslogConf json(":msg, contains, \"a  b\" " + kLogPath + ";json");
  EXPECT_EQ(json.Format, LineFormatName::kJson);
}

// Operation names are matched in their exact case, so contains_I is unknown although :HostName is
// accepted as a property. In the row with x\" the escaped quote does not close the value, which
// then runs to the end of the line.
TEST(PropertyFilter, a_line_that_cannot_be_read_is_a_finding_and_never_matches) {
  const char* const never = "; the rule never acts";
  // Shared by the two rows that lack a comma, one before the operation and one after it.
  const std::string form = std::string("a property filter reads :PROPERTY, [!]OPERATION, \"VALUE\" ACTION") + never;
  const struct {
    const char* line;
    std::string finding;
  } rows[] = {
      {":severity, contains, \"x\" /x",
       std::string("unknown property \"severity\" (known: msg, hostname, fromhost-ip, programname, syslogtag)") +
           never},
      {":msg, matches, \"x\" /x",
       std::string("unknown operation \"matches\" (known: contains, isequal, startswith, endswith, each also with "
                   "_i for any case)") +
           never},
      {":msg, contains_I, \"x\" /x",
       std::string("unknown operation \"contains_I\" (known: contains, isequal, startswith, endswith, each also "
                   "with _i for any case)") +
           never},
      {":msg, regex, \"^x\" /x", std::string("regular expressions are not supported (\"regex\")") + never},
      {":msg, !ereregex, \"x+\" /x", std::string("regular expressions are not supported (\"ereregex\")") + never},
      {":msg, contains, x /x", std::string("the filter's value must be in double quotes") + never},
      {":msg, contains, \"x /x", std::string("the filter's value has no closing double quote") + never},
      {":msg, contains, \"x\\\" /x", std::string("the filter's value has no closing double quote") + never},
      {":msg contains \"x\" /x", form},
      {":msg, contains \"x\" /x", form},
      {":msg, contains, \"x\"", std::string("no action after the filter") + never},
  };
  // Tag and text are both x, so a refused rule that still searched for its value "x" would match
  // and be noticed.
  const std::string datagram = "<13>Jan  1 09:05:03 web01 x: x";
  TIdSysLogMessage message("192.0.2.10");
  message.ReadFromStream(datagram, datagram.size(), "192.0.2.7");
  const MessageRecord record(message, &message, &datagram, 0);
  for (const auto& row : rows) {
    TSyslogConf rule(row.line);
    // Comparing the whole list also proves that one mistake yields exactly one finding, with no
    // follow-up complaints.
    EXPECT_EQ(rule.Findings, std::vector<std::string>{row.finding}) << row.line;
    EXPECT_TRUE(rule.FilterRefused) << row.line;
    // Refusal has to win over negation: the !ereregex row must not turn "no match" into a match.
    EXPECT_FALSE(rule.Matches(record)) << row.line;
  }
}

}  // namespace
}  // namespace hv::test

namespace hv::test {
namespace {

// Filters joined into groups (one pass per property and message) answer as
// each one alone: every property, case-blind and negated forms, values of
// different lengths, found and not found, at the ends of the text.
TEST(PropertyFilter, grouped_contains_filters_answer_as_each_alone) {
  // Kinds that differ in treatment are mixed on purpose: isequal, negated and empty values stand
  // among the plain contains filters, and joining the others must not change their answers.
  const std::vector<std::string> lines = {
      ":msg, contains, \"Failed\"",       ":msg, contains, \"root\"",          ":msg, contains, \"nomatch1\"",
      ":msg, !contains, \"password\"",    ":msg, !contains, \"nomatch10\"",    ":msg, contains, \" F\"",
      ":msg, contains_i, \"FAILED PASS\"", ":msg, contains_i, \"JOB\"",        ":msg, contains_i, \"zz\"",
      ":msg, isequal, \"x\"",             ":hostname, contains, \"web\"",      ":hostname, contains, \"01\"",
      ":programname, contains, \"ssh\"",  ":programname, contains, \"CRON\"", ":syslogtag, contains, \"[77]:\"",
      ":syslogtag, contains, \"d[\"",     ":fromhost-ip, contains, \".7\"",    ":fromhost-ip, contains, \"192.\"",
      ":msg, contains, \"\"",             ":msg, contains, \"e\""};
  for (const char* datagram : {kSshd, kCron, kQuotes, kNoTag}) {
    // Rules are held by pointer so that they stay in place while the list grows; the filters
    // collected below point into them.
    std::vector<std::unique_ptr<TSyslogConf>> rules;
    std::vector<bool> alone;
    for (const std::string& line : lines) {
      rules.push_back(std::make_unique<TSyslogConf>(line + " " + kLogPath));
      // Takes builds a separate rule that is never grouped, so this answer serves as an
      // independent reference.
      alone.push_back(Takes(line, datagram));
    }
    std::vector<PropertyFilter*> filters;
    // Each line must have parsed into a filter, because it is dereferenced here.
    for (const auto& rule : rules) filters.push_back(&*rule->Filter);
    // Grouping comes after all rules are built and before the first match, so that every answer
    // below is given by a grouped filter.
    PropertyFilter::GroupContains(filters);
    TIdSysLogMessage message("192.0.2.10");
    const std::string text = datagram;
    message.ReadFromStream(text, text.size(), "192.0.2.7");
    // One record serves all the rules, as for a real message, so a search shared by a group has to
    // give each member its own answer.
    const MessageRecord record(message, &message, &text, 0);
    for (std::size_t i = 0; i < rules.size(); ++i)
      EXPECT_EQ(rules[i]->Matches(record), alone[i]) << lines[i] << " on " << datagram;
  }
}

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// One pass finds what a search per value finds, for values cut from the
// text (and changed in their middle), beyond one word of values too.
TEST(PropertyFilter, a_group_finds_what_a_search_per_value_finds) {
  for (const std::string text : {"abababcabcabcd aab", "Failed password for root", "nnnnomatch nomatch1x"}) {
    for (const bool fold : {false, true}) {
      std::vector<std::string> values;
      // Pieces start at every second byte with lengths 1, 4 and 7. Short ones repeat, such as the
      // "a" at 0 and at 2 of the first text, so equal values in one group must each be reported.
      for (std::size_t at = 0; at < text.size(); at += 2)
        for (std::size_t length = 1; at + length <= text.size() && length < 9; length += 3) {
          std::string value = text.substr(at, length);
          // Single bytes stay unchanged and are therefore found; longer pieces are altered in the
          // middle, "abab" to "abcb", and mostly test the misses.
          if (length > 2) value[length / 2] = value[length / 2] == 'a' ? 'c' : 'a';
          // A case-blind group takes its values lower-cased.
          if (fold) std::transform(value.begin(), value.end(), value.begin(), [](char c) { return Lower(c); });
          values.push_back(value);
        }
      std::string searched = text;
      std::string lower = text;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return Lower(c); });
      // Two of the texts have no capital letter, so the first byte is raised to give the
      // case-blind search something to fold. The expected answer uses the lower-cased copy
      // instead.
      if (fold) searched[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(searched[0])));
      // The values are taken in runs of at most kMaxValues, and the last run may be shorter, which
      // std::min takes care of.
      for (std::size_t first = 0; first < values.size(); first += ContainsGroup::kMaxValues) {
        const std::vector<std::string> part(
            values.begin() + static_cast<std::ptrdiff_t>(first),
            values.begin() + static_cast<std::ptrdiff_t>(std::min(values.size(), first + ContainsGroup::kMaxValues)));
        // Bit i of the result answers for part[i], counted afresh in each run. A run must not
        // exceed 64 values, or the shift below would be undefined.
        const std::uint64_t found = ContainsGroup(part, fold).Find(searched);
        for (std::size_t i = 0; i < part.size(); ++i)
          EXPECT_EQ((found >> i) & 1U, (fold ? lower : text).find(part[i]) != std::string::npos ? 1U : 0U)
              << part[i] << " in " << searched << (fold ? " (folded)" : "");
      }
    }
  }
}

}  // namespace
}  // namespace hv::test
