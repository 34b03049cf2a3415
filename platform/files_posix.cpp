// Files on POSIX systems. "Shared with nobody" and "deny write" become an
// exclusive non-blocking flock(2) held while the file is open; it keeps out
// every other process that locks the same way.
#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"

namespace hv {
namespace {

std::string SystemText(int error) {
  return std::to_string(error) + " (" + ::strerror(error) + ")";
}

// A file descriptor that closes itself.
class Handle {
 public:
  explicit Handle(int fd) : fd_(fd) {}
  ~Handle() {
    if (fd_ >= 0) ::close(fd_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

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
  Handle fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  return fd.get() >= 0;
}

bool SetLastWriteTime(const std::string& path, std::int64_t unix_seconds) {
  Handle fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0 || !LockExclusive(fd.get())) return false;
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;  // last access stays as it is
  times[1].tv_sec = static_cast<time_t>(unix_seconds);
  return ::futimens(fd.get(), times) == 0;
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
  Handle fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
  if (fd.get() < 0) {
    throw EFOpenError("Cannot open file \"" + path + "\": " + SystemText(errno));
  }
  if (!LockExclusive(fd.get())) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      throw EFOpenError("Cannot open file \"" + path + "\": it is open for writing elsewhere");
    }
    throw EFOpenError("Cannot lock file \"" + path + "\": " + SystemText(error));
  }
  return std::unique_ptr<FileStream>(new FileStream(path, fd.release()));
}

FileStream::~FileStream() { ::close(handle_); }

void FileStream::SeekEnd() {}

void FileStream::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(handle_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      throw EInOutError("Cannot write file \"" + path_ + "\": " + SystemText(error), error);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace hv
