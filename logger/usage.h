// The text of hvlogger --help.
#pragma once

#include <string>

namespace hv::logger {

// Every option of hvlogger with its line, LF line ends.
std::string UsageText();

}  // namespace hv::logger
