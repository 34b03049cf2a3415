// The "last message repeated N times" line of the duplicate test.
#include "daemon/repeat_filter.h"

#include "syslog/tag.h"

namespace hv {

const std::string& RepeatFilter::RepeatLine(std::string_view repeated_text, int count) {
  line_.assign(repeated_text.substr(0, TagLength(repeated_text, TagBlanks::kRefused)));
  if (!line_.empty()) line_ += ' ';
  line_ += "last message repeated ";
  line_ += std::to_string(count);
  line_ += " times";
  return line_;
}

}  // namespace hv
