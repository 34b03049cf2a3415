// Reading a file on Windows through its wide path. Others may go on writing
// the file meanwhile.
#include "platform/read_file.h"

#include "platform/win32_text.h"

namespace hv {

bool ReadFileInChunks(const std::string& path, const std::function<bool(std::string_view)>& take) {
  const HANDLE file =
      ::CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;  // a folder cannot be opened this way either
  char buffer[65536];
  bool ok = true;
  while (true) {
    DWORD read = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &read, nullptr)) {
      ok = false;
      break;
    }
    if (read == 0) break;
    if (!take(std::string_view(buffer, read))) break;
  }
  ::CloseHandle(file);
  return ok;
}

}  // namespace hv
