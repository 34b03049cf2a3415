// Files on Windows. "Shared with nobody" is the share mode 0, and a log file
// is opened with the share mode "read": other processes may read it while
// the daemon has it open, but none may write it.
#include "platform/files.h"

#include <fcntl.h>
#include <io.h>

#include "platform/errors.h"
#include "platform/win32_text.h"

namespace hv {
namespace {

// A file handle that closes itself.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  HANDLE release() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_;
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The stream keeps a C run-time descriptor, which owns the system handle
// and closes it with itself.
HANDLE SystemHandle(int descriptor) { return reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)); }

}  // namespace

bool FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool CreateNewFile(const std::string& path) {
  // CREATE_NEW: a file that appeared meanwhile is never truncated.
  const Handle file(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid();
}

bool SetLastWriteTime(const std::string& path, std::int64_t unix_seconds) {
  constexpr std::int64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kUnixEpochInTicks = 116444736000000000;  // 1970-01-01 as a file time
  if (unix_seconds < -kUnixEpochInTicks / kTicksPerSecond || unix_seconds > 900000000000) return false;
  const Handle file(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  const auto ticks = static_cast<std::uint64_t>(unix_seconds * kTicksPerSecond + kUnixEpochInTicks);
  const FILETIME last_write{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  // Creation and last-access times stay as they are.
  return ::SetFileTime(file.get(), nullptr, nullptr, &last_write) != FALSE;
}

void ForceDirectories(const std::string& folder) {
  if (folder.empty()) return;
  // Make each prefix that ends before a separator, then the folder itself. The
  // drive ("C:") and the server of a network path cannot be made; asking
  // costs nothing.
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || IsSeparator(folder[i])) {
      if (IsSeparator(folder[i - 1])) continue;
      ::CreateDirectoryA(folder.substr(0, i).c_str(), nullptr);
    }
  }
}

std::unique_ptr<FileStream> FileStream::OpenForAppend(const std::string& path) {
  // Append access alone: every write goes to the end of the file.
  Handle file(::CreateFileA(path.c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION)
      throw EFOpenError("Cannot open file \"" + path + "\": it is open for writing elsewhere");
    throw EFOpenError("Cannot open file \"" + path + "\": " + WindowsErrorText(error));
  }
  const int descriptor = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file.get()), _O_APPEND | _O_BINARY);
  if (descriptor < 0) throw EFOpenError("Cannot open file \"" + path + "\": no file descriptor is free");
  file.release();
  return std::unique_ptr<FileStream>(new FileStream(path, descriptor));
}

FileStream::~FileStream() { ::_close(handle_); }

void FileStream::SeekEnd() {
  LARGE_INTEGER zero{};
  ::SetFilePointerEx(SystemHandle(handle_), zero, nullptr, FILE_END);
}

void FileStream::WriteAll(std::string_view bytes) {
  const HANDLE file = SystemHandle(handle_);
  while (!bytes.empty()) {
    const DWORD piece = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    DWORD error = ERROR_SUCCESS;
    if (!::WriteFile(file, bytes.data(), piece, &written, nullptr))
      error = ::GetLastError();
    else if (written == 0)
      error = ERROR_WRITE_FAULT;
    if (error != ERROR_SUCCESS)
      throw EInOutError("Cannot write file \"" + path_ + "\": " + WindowsErrorText(error), static_cast<int>(error));
    bytes.remove_prefix(written);
  }
}

}  // namespace hv
