// Console streams on POSIX systems: write(2) straight to file descriptors 1
// and 2, and a BEL to the controlling terminal for the beep.
#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/errors.h"
#include "platform/file_handle.h"
#include "platform/system_error.h"

namespace hv {
namespace {

void WriteAllTo(int fd, std::string_view bytes, const char* stream_name) {
  if (const int error = WriteAll(fd, bytes))
    throw EInOutError(SystemErrorText(std::string("Cannot write to ") + stream_name, error), error);
}

}  // namespace

void ConsoleWriteStdOut(std::string_view bytes) { WriteAllTo(STDOUT_FILENO, bytes, "standard output"); }

void ConsoleWriteStdErr(std::string_view bytes) { WriteAllTo(STDERR_FILENO, bytes, "standard error"); }

bool ConsoleReadStdIn(std::string& chunk) {
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    chunk.assign(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

void MessageBeep() {
  // Non-blocking: a stopped or slow terminal must not hold the program up.
  const FileHandle tty(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (tty.Valid()) WriteAll(tty.Get(), "\a");
}

}  // namespace hv
