// File descriptors on POSIX systems.
#include <unistd.h>
#include <cerrno>

#include "platform/file_handle.h"

namespace hv {

bool FileHandle::Valid() const { return handle_ >= 0; }

void FileHandle::Close() {
  // close(2) is not repeated after EINTR: on Linux the descriptor is gone.
  if (Valid()) ::close(Release());
}

int WriteAll(NativeHandle handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(handle, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace hv
