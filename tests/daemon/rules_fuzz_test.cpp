// Mutated configuration lines through the rule builder: nothing may crash
// (the sanitizer build watches memory), and every rule's kind fits its action.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "daemon/hvsyslog_rules.h"
#include "support/mutate.h"

namespace hv {
namespace {

using test::Mutate;

TEST(RuleBuilderFuzz, every_line_builds_a_rule_with_a_kind_that_fits_its_action) {
  std::mt19937 rng(1216);
  const std::vector<std::string> seeds = {"*.*\t/var/log/messages", "kern.err STDOUT", "auth.* @loghost:514",
                                          "\"*.*\" \"/var/log/a b\"", " mail.info operator"};
  for (int i = 0; i < 20000; ++i) {
    std::string line = Mutate(rng, seeds[i % seeds.size()]);
    TSyslogConf rule(line);
    ASSERT_EQ(rule.Kind, rule.ClassifyAction());
    ASSERT_EQ(rule.Kind == akFile, IsFilePath(rule.ActionText));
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
