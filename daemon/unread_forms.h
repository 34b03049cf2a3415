// rsyslog's forms that a syslog.conf of this daemon cannot hold: "$Directive"
// lines and RainerScript statements and blocks (module(...), if ... then,
// { ... } over several lines). Copied from an rsyslog.conf, such lines would
// be read as selectors and actions they are not: they are skipped instead,
// and the first line of each is named once.
#pragma once

#include <string>
#include <vector>

namespace hv {

struct UnreadLine {
  // The line is part of a form that is not read: it makes no rule.
  bool skipped = false;
  // On the first line of such a form: what it is and which lines it covers.
  std::string finding;
};

// One entry per line of the file, in file order. Comment lines outside a
// form are left alone.
std::vector<UnreadLine> FindUnreadForms(const std::vector<std::string>& lines);

}  // namespace hv
