// The tag of a MSG text (RFC 3164 4.1.3: the program's name, often with
// "[pid]", then ':'): the one rule of where it ends, in the variants that
// its readers need. Kept together so that they differ only where said here.
#pragma once

#include <cstddef>
#include <string_view>

namespace hv {

// Whether the text before the tag's colon may hold a blank.
enum class TagBlanks {
  // The message's parts (Process, PID, Content): everything before the
  // first colon is the tag, blanks and all, so "disk full: x" has the
  // process "disk full".
  kAllowed,
  // The tag the repeat line repeats: a program name holds no blank, so
  // "disk full:" is text and the count goes without a tag.
  kRefused,
};

// Length of the tag with its colon: the text up to its first ':', which
// counts only when something comes before it. 0 when the text has no tag.
inline std::size_t TagLength(std::string_view text, TagBlanks blanks) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return 0;
  if (blanks == TagBlanks::kRefused && text.substr(0, colon).find(' ') != std::string_view::npos) return 0;
  return colon + 1;
}

// The header's word after the time stamp (a blank-free word) is a tag, not
// a host name: RFC 3164 4.1.2 lets a host name neither end with ':' nor
// hold '['. Senders that leave the host name out (syslog(3) over a local
// socket, busybox, many devices) put their tag right there; "su[42]"
// without its colon counts as well.
inline bool IsTagWord(std::string_view word) {
  return (!word.empty() && word.back() == ':') || word.find('[') != std::string_view::npos;
}

}  // namespace hv
