// The console streams: whole writes to standard output and standard error
// that reach them at once, reading standard input, and the warning beep.
#pragma once

#include <string>
#include <string_view>

namespace hv {

// Write all bytes at once, unbuffered, also when the stream is redirected.
// Raise EInOutError with the system's text when the write fails.
void ConsoleWriteStdOut(std::string_view bytes);
void ConsoleWriteStdErr(std::string_view bytes);

// The next bytes of standard input into `chunk` (replacing its content), as
// UTF-8 also when typed at a Windows console; waits for at least one byte.
// False at the end of input or when it cannot be read.
bool ConsoleReadStdIn(std::string& chunk);

// A beep on the user's terminal; never written to standard output, and
// silent when the process has no terminal.
void MessageBeep();

}  // namespace hv
