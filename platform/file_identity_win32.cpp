// One file under two spellings on Windows: the volume serial number and file
// index decide, which sees through case, "/" against "\", "." and "..",
// short names and links. Asking for attributes only never meets a sharing
// conflict with the daemon's own open log file.
#include "platform/file_identity.h"

#include <vector>

#include "platform/win32_text.h"

namespace hv {
namespace {

bool ReadIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  const HANDLE file = ::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const BOOL ok = ::GetFileInformationByHandle(file, &info);
  ::CloseHandle(file);
  return ok != FALSE;
}

std::wstring FullPath(const std::string& path) {
  const std::wstring wide = WidePath(path);
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    const DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return wide;
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia{};
  BY_HANDLE_FILE_INFORMATION ib{};
  if (ReadIdentity(a, ia) && ReadIdentity(b, ib))
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
  const std::wstring fa = FullPath(a);
  const std::wstring fb = FullPath(b);
  return ::CompareStringOrdinal(fa.c_str(), static_cast<int>(fa.size()), fb.c_str(), static_cast<int>(fb.size()),
                                TRUE) == CSTR_EQUAL;
}

}  // namespace hv
