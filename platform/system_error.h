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

// The text of an error code. Asio's system errors (socket errors, GetLastError
// codes on Windows) take SystemMessage's text: Asio's own reads it with the
// ANSI call on Windows, in the ANSI code page.
std::string ErrorCodeMessage(const std::error_code& ec);

// "what: code (system text)" for an error number of the system.
std::string SystemErrorText(std::string_view what, int code);

// Raises EIdSocketError with "what: code (system text)" and the code.
[[noreturn]] void RaiseSocketError(std::string_view what, const std::error_code& ec);

}  // namespace hv
