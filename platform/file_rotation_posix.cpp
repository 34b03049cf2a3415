// Renaming, removing and the state of open files on POSIX systems (for log
// rotation).
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/system_error.h"

namespace hv {

std::string RenameFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return {};
  return SystemErrorText("Cannot rename \"" + from + "\" to \"" + to + "\"", errno);
}

bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

std::optional<FileState> FileStream::State() const {
  struct stat st {};
  if (!handle_.Valid() || ::fstat(handle_.Get(), &st) != 0) return std::nullopt;
  return FileState{S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtime)};
}

}  // namespace hv
