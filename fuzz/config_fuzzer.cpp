// Any syslog.conf text through the configuration reader's line splitting and
// rule builder (everything of the reader but opening the log files, which a
// fuzzer must not do): nothing may crash, and every rule's kind fits its action.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "daemon/hvsyslog_rules.h"
#include "util/Text.h"
#include "util/Utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string& line : hv::SplitLines(text)) {
    hv::TSyslogConf rule(line);
    // A filter line that cannot be read has no kind (it never acts); every
    // other rule's kind fits its action.
    if (rule.FilterRefused && rule.Kind != hv::akNone) std::abort();
    if (!rule.FilterRefused && rule.Kind != rule.ClassifyAction()) std::abort();
    if (!rule.FilterRefused && (rule.Kind == hv::akFile) != hv::IsFilePath(rule.ActionText)) std::abort();
    if (rule.Kind == hv::akForward) {
      std::string host;
      int port = 0;
      rule.ParseForwardTarget(host, port);
    }
    for (int pri = 0; pri < 256; ++pri) (void)rule.MatchesSelector(static_cast<std::uint8_t>(pri));
  }
  return 0;
}
