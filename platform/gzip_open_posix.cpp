// gzip files on POSIX systems: paths are bytes, handles descriptors.
#include <fcntl.h>
#include <unistd.h>

#include "platform/gzip_file.h"
#include "platform/gzip_open.h"

namespace hv {

gzFile OpenGz(const std::string& path, const char* mode) { return gzopen(path.c_str(), mode); }

gzFile ReadGz(FileHandle handle) {
  const gzFile file = gzdopen(handle.Get(), "rb");
  if (file != nullptr) handle.Release();
  return file;
}

FileHandle OpenForCompression(const std::string& path) {
  return FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
}

}  // namespace hv
