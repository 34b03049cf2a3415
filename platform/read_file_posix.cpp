// Reading a file on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/read_file.h"

namespace hv {

bool ReadFileInChunks(const std::string& path, const std::function<bool(std::string_view)>& take) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // A folder opens read-only without an error, so it is refused here.
  bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is retried; any other error ends the loop through `ok`, so
      // the descriptor is still closed.
      if (errno != EINTR) ok = false;
      continue;
    }
    // An early stop by `take` still counts as success.
    if (!take(std::string_view(buffer, static_cast<std::size_t>(n)))) break;
  }
  ::close(fd);
  return ok;
}

}  // namespace hv
