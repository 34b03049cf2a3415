// Renaming, removing and the state of open files on Windows (for log
// rotation), through the wide calls. A log file is open with the share mode
// "delete", so it can be renamed while the daemon writes it.
#include "platform/files.h"
#include "platform/system_error.h"
#include "platform/win32_text.h"

namespace hv {

std::string RenameFile(const std::string& from, const std::string& to) {
  if (::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  return SystemErrorText("Cannot rename \"" + from + "\" to \"" + to + "\"", static_cast<int>(::GetLastError()));
}

bool RemoveFile(const std::string& path) { return ::DeleteFileW(WidePath(path).c_str()) != FALSE; }

std::optional<FileState> FileStream::State() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle_.Valid() || !::GetFileInformationByHandle(handle_.Get(), &info)) return std::nullopt;
  constexpr std::int64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kUnixEpochInTicks = 116444736000000000;  // 1970-01-01 as a file time
  const auto ticks = static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                               info.ftLastWriteTime.dwLowDateTime);
  const bool regular = ::GetFileType(handle_.Get()) == FILE_TYPE_DISK &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return FileState{regular, (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                   (ticks - kUnixEpochInTicks) / kTicksPerSecond};
}

}  // namespace hv
