// Console streams on POSIX systems: write(2) straight to file descriptors 1
// and 2, and a BEL to the controlling terminal for the beep.
#include "platform/console.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/errors.h"

namespace hv {
namespace {

void WriteAllTo(int fd, std::string_view bytes, const char* stream_name) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      throw EInOutError(std::string("Cannot write to ") + stream_name + ": " +
                            std::to_string(error) + " (" + ::strerror(error) + ")",
                        error);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void ConsoleWriteStdOut(std::string_view bytes) { WriteAllTo(STDOUT_FILENO, bytes, "standard output"); }

void ConsoleWriteStdErr(std::string_view bytes) { WriteAllTo(STDERR_FILENO, bytes, "standard error"); }

void MessageBeep() {
  // Non-blocking: a stopped or slow terminal must not hold the program up.
  const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  const char bel = '\a';
  [[maybe_unused]] const ssize_t ignored = ::write(fd, &bel, 1);
  ::close(fd);
}

}  // namespace hv
