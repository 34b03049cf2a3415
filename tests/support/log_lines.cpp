// The lines of a log file the daemon wrote.
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <regex>

namespace hv::test {

std::vector<std::string> LoggedLines(const std::string& content, std::string_view line_end) {
  // A match is 16 characters long, for example "Jan 01 00:00:00 ", and a day below 10 needs its
  // leading zero.
  static const std::regex time_text(
      "^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (0[1-9]|[12][0-9]|3[01]) "
      "([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] ");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t end = content.find(line_end, start);
    EXPECT_NE(end, std::string::npos) << "line without its line end: " << content.substr(start);
    // EXPECT_NE does not leave the function, so the loop must end here before `end` is used as a
    // position.
    if (end == std::string::npos) break;
    const std::string line = content.substr(start, end - start);
    EXPECT_TRUE(std::regex_search(line, time_text)) << line;
    // substr throws when its start lies past the end, so a shorter line is kept whole.
    lines.push_back(line.size() >= 16 ? line.substr(16) : line);
    start = end + line_end.size();
  }
  return lines;
}

}  // namespace hv::test
