// Mutated configuration lines through the rule builder: nothing may crash
// (the sanitizer build watches memory), and every rule's kind fits its action.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "daemon/hvsyslog_rules.h"
#include "support/mutate.h"
#include "util/Text.h"

namespace hv {
namespace {

using test::Mutate;

TEST(RuleBuilderFuzz, every_line_builds_a_rule_with_a_kind_that_fits_its_action) {
  std::mt19937 rng(1216);
  const std::vector<std::string> seeds = {"*.*\t/var/log/messages", "kern.err STDOUT", "auth.* @loghost:514",
                                          "\"*.*\" \"/var/log/a b\"", " mail.info operator",
                                          ":msg, !contains_i, \"a \\\"b\\\\\" /var/log/x;json"};
  for (int i = 0; i < 20000; ++i) {
    std::string line = Mutate(rng, seeds[i % seeds.size()]);
    TSyslogConf rule(line);
    // Every line gets a kind, but for a filter that cannot be read; a path
    // is always a file, '@' before anything else a forward, and only the
    // four action words are outputs of the system.
    ASSERT_TRUE(rule.Kind != akNone || rule.FilterRefused) << EscapeControls(line);
    ASSERT_EQ(rule.Kind == akFile, IsFilePath(rule.ActionText));
    ASSERT_EQ(rule.Kind == akForward, !rule.ActionText.empty() && rule.ActionText[0] == '@' && rule.Kind != akFile);
    if (rule.Kind == akStdOut || rule.Kind == akStdErr || rule.Kind == akConsole || rule.Kind == akEventLog) {
      ASSERT_TRUE(rule.ActionText == "STDOUT" || rule.ActionText == "STDERR" || rule.ActionText == "CONSOLE" ||
                  rule.ActionText == "EVENTLOG")
          << EscapeControls(line);
    }
    if (rule.Kind == akForward) {
      std::string host;
      int port = 0;
      rule.ParseForwardTarget(host, port);
    }
    for (int pri = 0; pri < 256; ++pri) (void)rule.MatchesSelector(static_cast<std::uint8_t>(pri));
  }
}

}  // namespace
}  // namespace hv
