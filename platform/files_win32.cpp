// Files on Windows, named by UTF-8 paths that reach the system's wide calls.
// "Shared with nobody" is the share mode 0, and a log file is opened with the
// share modes "read" and "delete": other processes may read it, rename it or
// delete it (log rotation) while the daemon has it open, but none may write it.
#include "platform/files.h"

#include "platform/errors.h"
#include "platform/file_handle.h"
#include "platform/file_moved_win32.h"
#include "platform/system_error.h"
#include "platform/win32_text.h"

namespace hv {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool CreateNewFile(const std::string& path) {
  // CREATE_NEW: a file that appeared meanwhile is never truncated.
  const FileHandle file(::CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.Valid();
}

bool SetLastWriteTime(const std::string& path, std::int64_t unix_seconds) {
  constexpr std::int64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kUnixEpochInTicks = 116444736000000000;  // 1970-01-01 as a file time
  if (unix_seconds < -kUnixEpochInTicks / kTicksPerSecond || unix_seconds > 900000000000) return false;
  const FileHandle file(::CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return false;
  const auto ticks = static_cast<std::uint64_t>(unix_seconds * kTicksPerSecond + kUnixEpochInTicks);
  const FILETIME last_write{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  // Creation and last-access times stay as they are.
  return ::SetFileTime(file.Get(), nullptr, nullptr, &last_write) != FALSE;
}

void ForceDirectories(const std::string& folder, unsigned /*mode: folders inherit their parent's access*/) {
  if (folder.empty()) return;
  // Make each prefix that ends before a separator, then the folder itself. The
  // drive ("C:") and the server of a network path cannot be made; asking
  // costs nothing.
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || IsSeparator(folder[i])) {
      if (IsSeparator(folder[i - 1])) continue;
      ::CreateDirectoryW(WidePath(folder.substr(0, i)).c_str(), nullptr);
    }
  }
}

void ForceFoldersBelow(const std::string& folder, std::size_t base_length, unsigned mode) {
  // Folders inherit their parent's access rules. Each one below the base is
  // looked at before the next is made inside it: a junction or symbolic
  // link (a reparse point) planted there could lead anywhere, so it is never
  // entered, as the POSIX form never enters another user's link.
  ForceDirectories(folder.substr(0, base_length), mode);
  for (std::size_t i = base_length + 1; i <= folder.size(); ++i) {
    if (i != folder.size() && !IsSeparator(folder[i])) continue;
    if (IsSeparator(folder[i - 1])) continue;
    const std::string prefix = folder.substr(0, i);
    const std::wstring wide = WidePath(prefix);
    DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (!::CreateDirectoryW(wide.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        throw EFOpenError(SystemErrorText("Cannot make folder \"" + prefix + "\"", static_cast<int>(::GetLastError())));
      attributes = ::GetFileAttributesW(wide.c_str());
    }
    if (attributes == INVALID_FILE_ATTRIBUTES)
      throw EFOpenError(SystemErrorText("Cannot make folder \"" + prefix + "\"", static_cast<int>(::GetLastError())));
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      throw EFOpenError("Cannot use folder \"" + prefix + "\": it is a junction or a symbolic link");
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      throw EFOpenError("Cannot use folder \"" + prefix + "\": it is not a folder");
  }
}

std::unique_ptr<FileStream> FileStream::OpenForAppend(const std::string& path, unsigned /*create_mode*/) {
  // Append access alone: every write goes to the end of the file. OPEN_ALWAYS
  // creates a missing file in the same call; it inherits the access rules of
  // its folder.
  FileHandle file(::CreateFileW(WidePath(path).c_str(), GENERIC_READ | FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
  if (!file.Valid()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION)
      throw EFOpenError("Cannot open file \"" + path + "\": it is open for writing elsewhere");
    throw EFOpenError(SystemErrorText("Cannot open file \"" + path + "\"", static_cast<int>(error)));
  }
  return std::unique_ptr<FileStream>(new FileStream(path, std::move(file)));
}

void AppendToFile(const std::string& path, std::string_view bytes, unsigned /*create_mode*/) {
  FileHandle file(::CreateFileW(WidePath(path).c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    const int error = static_cast<int>(::GetLastError());
    throw EInOutError(SystemErrorText("Cannot open file \"" + path + "\"", error), error);
  }
  if (const int error = hv::WriteAll(file.Get(), bytes))
    throw EInOutError(SystemErrorText("Cannot write file \"" + path + "\"", error), error);
}

FileStream::~FileStream() = default;

void FileStream::Close() { handle_.Close(); }

bool FileStream::PathNamesOpenFile() const {
  if (!handle_.Valid()) return true;
  // A deleted file that a holder (this daemon) keeps open stays under its
  // name, "delete pending", until the last handle closes: it counts as
  // moved, so the reopen by path closes it and makes a fresh one.
  FILE_STANDARD_INFO standard{};
  if (::GetFileInformationByHandleEx(handle_.Get(), FileStandardInfo, &standard, sizeof standard) &&
      standard.DeletePending)
    return false;
  BY_HANDLE_FILE_INFORMATION open_file{};
  if (!::GetFileInformationByHandle(handle_.Get(), &open_file)) return true;
  // No access asked: this open disturbs no other holder of the file.
  const FileHandle named(::CreateFileW(WidePath(path_).c_str(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!named.Valid()) return !OpenErrorMeansNameGone(::GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(named.Get(), &info)) return true;
  return info.dwVolumeSerialNumber == open_file.dwVolumeSerialNumber &&
         info.nFileIndexHigh == open_file.nFileIndexHigh && info.nFileIndexLow == open_file.nFileIndexLow;
}

void FileStream::SeekEnd() {
  LARGE_INTEGER zero{};
  ::SetFilePointerEx(handle_.Get(), zero, nullptr, FILE_END);
}

long long FileStream::WriteSome(std::string_view bytes, int& error) {
  const DWORD piece = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
  DWORD written = 0;
  if (!::WriteFile(handle_.Get(), bytes.data(), piece, &written, nullptr)) {
    error = static_cast<int>(::GetLastError());
    return -1;
  }
  if (written == 0) {
    error = ERROR_WRITE_FAULT;
    return -1;
  }
  return written;
}

std::string FileStream::WriteErrorText(int error) const {
  return SystemErrorText("Cannot write file \"" + path_ + "\"", error);
}

}  // namespace hv
