// The lines of a log file the daemon wrote, each with its time text checked
// and removed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hv::test {

// Splits at the line end (a line without one fails the test) and checks
// that each line starts with "Mmm dd hh:nn:ss " of a real month and day.
std::vector<std::string> LoggedLines(const std::string& content, std::string_view line_end);

}  // namespace hv::test
