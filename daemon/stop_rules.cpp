// Finding the stop rules of a configuration.
#include "daemon/stop_rules.h"

namespace hv {

void StopRules::Collect(const RuleList& rules) {
  positions_.clear();
  for (std::size_t i = rules.size(); i-- > 0;)
    if (rules[i]->Kind == akStop && !rules[i]->FormatRefused && !rules[i]->FilterRefused) positions_.push_back(i);
}

}  // namespace hv
