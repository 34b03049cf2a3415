// gzip files on Windows: UTF-8 paths reach the wide calls, and the file
// being compressed is open with the share mode "delete".
#include <fcntl.h>
#include <io.h>

#include "platform/gzip_file.h"
#include "platform/gzip_open.h"
#include "platform/win32_text.h"

namespace hv {

gzFile OpenGz(const std::string& path, const char* mode) { return gzopen_w(WidePath(path).c_str(), mode); }

gzFile ReadGz(FileHandle handle) {
  // zlib reads through a C run-time descriptor, which then owns the handle.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.Get()), _O_RDONLY | _O_BINARY);
  if (fd < 0) return nullptr;
  handle.Release();
  const gzFile file = gzdopen(fd, "rb");
  if (file == nullptr) ::_close(fd);
  return file;
}

FileHandle OpenForCompression(const std::string& path) {
  return FileHandle(::CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

}  // namespace hv
