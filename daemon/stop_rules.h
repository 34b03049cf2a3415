// The "stop" rules of a configuration. The daemon keeps its rules in
// reverse file order, so a matching stop rule at position i keeps the
// message from the rules before position i: those below it in the file.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "daemon/hvsyslog_rules.h"

namespace hv {

class StopRules {
 public:
  using RuleList = std::vector<std::unique_ptr<TSyslogConf>>;

  // Notes the positions of the stop rules that can act.
  void Collect(const RuleList& rules);
  void Clear() { positions_.clear(); }

  // Where the walk over `rules` begins for the message: at the first stop
  // rule in file order that matches it, or at 0. Without stop rules this is
  // one test of an empty list.
  std::size_t FirstToWalk(const RuleList& rules, const MessageRecord& record) const {
    for (const std::size_t i : positions_)
      if (i < rules.size() && rules[i]->Matches(record)) return i;
    return 0;
  }

 private:
  std::vector<std::size_t> positions_;  // in file order: the highest first
};

}  // namespace hv
