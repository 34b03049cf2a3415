// The console streams: whole writes to standard output and standard error
// that reach them at once, and the warning beep.
#pragma once

#include <string_view>

namespace hv {

// Write all bytes at once, unbuffered, also when the stream is redirected.
// Raise EInOutError with the system's text when the write fails.
void ConsoleWriteStdOut(std::string_view bytes);
void ConsoleWriteStdErr(std::string_view bytes);

// A beep on the user's terminal; never written to standard output, and
// silent when the process has no terminal.
void MessageBeep();

}  // namespace hv
