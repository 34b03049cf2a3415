// Files on POSIX systems. "Shared with nobody" and "deny write" become an
// exclusive non-blocking flock(2) held while the file is open; it keeps out
// every other process that locks the same way.
#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/file_handle.h"
#include "platform/system_error.h"

namespace hv {
namespace {

bool LockExclusive(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool CreateNewFile(const std::string& path) {
  // O_EXCL: a file that appeared meanwhile is never truncated.
  FileHandle fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  return fd.Valid();
}

bool SetLastWriteTime(const std::string& path, std::int64_t unix_seconds) {
  FileHandle fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd.Valid() || !LockExclusive(fd.Get())) return false;
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;  // last access stays as it is
  times[1].tv_sec = static_cast<time_t>(unix_seconds);
  return ::futimens(fd.Get(), times) == 0;
}

void ForceDirectories(const std::string& folder) {
  if (folder.empty()) return;
  // Make each prefix that ends before a '/', then the folder itself.
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') {
      if (folder[i - 1] == '/') continue;
      ::mkdir(folder.substr(0, i).c_str(), 0777);
    }
  }
}

std::unique_ptr<FileStream> FileStream::OpenForAppend(const std::string& path) {
  FileHandle fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
  if (!fd.Valid()) {
    throw EFOpenError(SystemErrorText("Cannot open file \"" + path + "\"", errno));
  }
  if (!LockExclusive(fd.Get())) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      throw EFOpenError("Cannot open file \"" + path + "\": it is open for writing elsewhere");
    }
    throw EFOpenError(SystemErrorText("Cannot lock file \"" + path + "\"", error));
  }
  return std::unique_ptr<FileStream>(new FileStream(path, std::move(fd)));
}

FileStream::~FileStream() = default;

void FileStream::Close() { handle_.Close(); }

bool FileStream::PathNamesOpenFile() const {
  struct stat open_file {};
  struct stat named {};
  if (!handle_.Valid() || ::fstat(handle_.Get(), &open_file) != 0) return true;
  if (::stat(path_.c_str(), &named) != 0) return errno != ENOENT && errno != ENOTDIR;
  return named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino;
}

void FileStream::SeekEnd() {}

void FileStream::WriteAll(std::string_view bytes) {
  if (const int error = hv::WriteAll(handle_.Get(), bytes))
    throw EInOutError(SystemErrorText("Cannot write file \"" + path_ + "\"", error), error);
}

}  // namespace hv
