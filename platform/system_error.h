// The text of system errors, "what: code (system text)", for every layer
// that calls the system.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace hv {

// The system's own text for an error number (errno on POSIX systems, a
// GetLastError code on Windows), without a closing period or line end.
std::string SystemMessage(int code);

// "what: code (system text)" for an error number of the system.
std::string SystemErrorText(std::string_view what, int code);

// Raises EIdSocketError with "what: code (system text)" and the code.
[[noreturn]] void RaiseSocketError(std::string_view what, const std::error_code& ec);

}  // namespace hv
