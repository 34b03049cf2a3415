// The "last message repeated N times" line of the duplicate test.
#include "daemon/repeat_filter.h"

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

const std::string& RepeatFilter::RepeatLine(std::string_view repeated_text, int count) {
  line_.assign(TagOf(repeated_text));
  if (!line_.empty()) line_ += ' ';
  line_ += "last message repeated ";
  line_ += std::to_string(count);
  line_ += " times";
  return line_;
}

}  // namespace hv
