// Repeats of the last message: the duplicate test drops them, and their
// number is routed as "last message repeated N times" with the PRI, host
// name and tag of the repeated message, when a different message arrives or
// 30 s after the first repeat, as the BSD syslog daemons do.
#include "daemon/hvsyslog.h"

namespace hv {
namespace {

// The tag of a MSG text with its colon ("sshd[77]:"), or nothing when the
// text before its first colon is no tag (it is empty or holds a blank).
std::string_view TagOf(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view tag = text.substr(0, colon + 1);
  if (tag.find(' ') != std::string_view::npos) return {};
  return tag;
}

}  // namespace

void THVSyslogDaemon::CountRepeat() {
  // A refused message is not logged, and neither are its repeats.
  if (!prev_routed_) return;
  if (++repeat_count_ == 1) RepeatTimer.SetEnabled(true);
}

void THVSyslogDaemon::FlushRepeats() {
  RepeatTimer.SetEnabled(false);
  if (repeat_count_ == 0) return;
  const int count = repeat_count_;
  repeat_count_ = 0;

  repeat_line_.assign(TagOf(PrevSysLogMessage.Msg().Text()));
  if (!repeat_line_.empty()) repeat_line_ += ' ';
  repeat_line_ += "last message repeated ";
  repeat_line_ += std::to_string(count);
  repeat_line_ += " times";
  try {
    SysLogMessage.SetPri(PrevSysLogMessage.Pri());
    SysLogMessage.SetHostname(prev_logged_host_);
    SysLogMessage.Msg().SetText(repeat_line_);
  } catch (const std::exception& e) {
    LogInternal(e.what());
    return;
  }
  DispatchGuarded(nullptr, nullptr);
}

}  // namespace hv
