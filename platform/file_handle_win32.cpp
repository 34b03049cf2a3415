// File handles on Windows.
#include "platform/file_handle.h"
#include "platform/win32_text.h"

namespace hv {

bool FileHandle::Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

void FileHandle::Close() {
  if (Valid()) ::CloseHandle(Release());
}

int WriteAll(NativeHandle handle, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit length; 1 GiB pieces stay well inside it.
    const DWORD piece = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), piece, &written, nullptr)) return static_cast<int>(::GetLastError());
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return 0;
}

}  // namespace hv
