// Files on POSIX systems. "Shared with nobody" and "deny write" become an
// exclusive non-blocking flock(2) held while the file is open; it keeps out
// every other process that locks the same way.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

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

void ForceDirectories(const std::string& folder, unsigned mode) {
  if (folder.empty()) return;
  // Make each prefix that ends before a '/', then the folder itself.
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') {
      if (folder[i - 1] == '/') continue;
      ::mkdir(folder.substr(0, i).c_str(), static_cast<mode_t>(mode));
    }
  }
}

namespace {

std::string CannotOpen(const std::string& path, const std::string& reason) {
  return "Cannot open file \"" + path + "\": " + reason;
}
std::string CannotOpen(const std::string& path, int error) {
  return SystemErrorText("Cannot open file \"" + path + "\"", error);
}

// Why a file of this type is never a log file; null when it may be one. A
// FIFO would block or swallow lines, a socket or block device is no log.
const char* RefusedType(mode_t mode) {
  if (S_ISFIFO(mode)) return "it is a FIFO";
  if (S_ISSOCK(mode)) return "it is a socket";
  if (S_ISBLK(mode)) return "it is a block device";
  if (S_ISDIR(mode)) return "it is a folder";
  return nullptr;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The rule of the kernel's protected_symlinks, made independent of its
// setting: a link is followed when root or this process's user owns it, or
// when nobody else may write the folder that holds it (so nobody else can
// have planted it there).
bool TrustedLink(const std::string& path, const struct stat& link) {
  const uid_t me = ::geteuid();
  if (link.st_uid == 0 || link.st_uid == me) return true;
  struct stat folder {};
  if (::stat(FolderOf(path).c_str(), &folder) != 0) return false;
  const bool owner_trusted = folder.st_uid == 0 || folder.st_uid == me;
  return owner_trusted && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The common case in one open and one fstat: a regular file, or none yet,
// under the name. O_NOFOLLOW refuses a link at the name whoever planted it,
// and what was opened is checked by its descriptor, so no look at the name
// before or after is needed; O_NONBLOCK means nothing to a regular file, so
// it stays. Invalid when the name is anything else (a link, a FIFO, a
// device) or the open fails: the full open below decides and says why. A
// device node that the open meets is closed at once; only root makes them.
FileHandle OpenRegularLogFile(const std::string& path, unsigned create_mode, int access, struct stat& opened) {
  const int flags = access | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CREAT;
  FileHandle fd(::open(path.c_str(), flags, static_cast<mode_t>(create_mode)));
  if (fd.Valid() && (::fstat(fd.Get(), &opened) != 0 || !S_ISREG(opened.st_mode))) fd.Close();
  return fd;
}

// Opens a log file for appending without blocking and without following a
// link that another user could have planted. The checks are made on what was
// opened (fstat) and compared with what the name shows before and after
// (lstat), so swapping the name meanwhile gains nothing.
FileHandle OpenCheckedLogFile(const std::string& path, unsigned create_mode, int access) {
  for (int attempt = 0;; ++attempt) {
    struct stat before {};
    const bool exists = ::lstat(path.c_str(), &before) == 0;
    const bool is_link = exists && S_ISLNK(before.st_mode);
    if (is_link && !TrustedLink(path, before)) {
      throw EFOpenError(CannotOpen(path, "it is a symbolic link owned by user " + std::to_string(before.st_uid) +
                                             " in a folder that others may write"));
    }
    struct stat target = before;
    if (is_link && ::stat(path.c_str(), &target) != 0) target.st_mode = S_IFREG;  // dangling: created below
    if (exists) {
      if (const char* why = RefusedType(target.st_mode)) throw EFOpenError(CannotOpen(path, why));
    }
    // O_NONBLOCK: a FIFO planted after the look cannot hold the open.
    // O_NOFOLLOW: nor can a link planted after it.
    int flags = access | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (!is_link) flags |= O_NOFOLLOW;
    if (!exists)
      flags |= O_CREAT | O_EXCL;
    else if (is_link)
      flags |= O_CREAT;
    FileHandle fd(::open(path.c_str(), flags, static_cast<mode_t>(create_mode)));
    if (!fd.Valid()) {
      const int error = errno;
      // The name changed between the look and the open: look again.
      if ((error == EEXIST || error == ENOENT || error == ELOOP) && attempt < 3) continue;
      if (error == ELOOP) throw EFOpenError(CannotOpen(path, "it became a symbolic link while it was opened"));
      throw EFOpenError(CannotOpen(path, error));
    }
    struct stat opened {};
    if (::fstat(fd.Get(), &opened) != 0) throw EFOpenError(CannotOpen(path, errno));
    if (const char* why = RefusedType(opened.st_mode)) throw EFOpenError(CannotOpen(path, why));
    struct stat after {};
    bool unchanged = ::lstat(path.c_str(), &after) == 0;
    if (unchanged && is_link) {
      struct stat followed {};
      unchanged = S_ISLNK(after.st_mode) && SameFile(after, before) && ::stat(path.c_str(), &followed) == 0 &&
                  SameFile(followed, opened);
    } else if (unchanged) {
      unchanged = SameFile(after, opened);
    }
    if (!unchanged) {
      if (attempt < 3) continue;
      throw EFOpenError(CannotOpen(path, "it was replaced while it was opened"));
    }
    // Writes may wait (a terminal); only the open had to be sure not to.
    const int status = ::fcntl(fd.Get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK) != 0) throw EFOpenError(CannotOpen(path, errno));
    return fd;
  }
}

FileHandle OpenLogFile(const std::string& path, unsigned create_mode, int access) {
  struct stat opened {};
  if (FileHandle fd = OpenRegularLogFile(path, create_mode, access, opened); fd.Valid()) return fd;
  return OpenCheckedLogFile(path, create_mode, access);
}

}  // namespace

void ForceFoldersBelow(const std::string& folder, std::size_t base_length, unsigned mode) {
  ForceDirectories(folder.substr(0, base_length), mode);
  for (std::size_t i = base_length + 1; i <= folder.size(); ++i) {
    if (i != folder.size() && folder[i] != '/') continue;
    if (folder[i - 1] == '/') continue;
    const std::string prefix = folder.substr(0, i);
    // Looked at before the next one is made inside it.
    ::mkdir(prefix.c_str(), static_cast<mode_t>(mode));
    struct stat named {};
    if (::lstat(prefix.c_str(), &named) != 0) throw EFOpenError(SystemErrorText("Cannot make folder \"" + prefix + "\"", errno));
    if (S_ISLNK(named.st_mode) && !TrustedLink(prefix, named)) {
      throw EFOpenError("Cannot use folder \"" + prefix + "\": it is a symbolic link owned by user " +
                        std::to_string(named.st_uid) + " in a folder that others may write");
    }
    struct stat followed {};
    if (::stat(prefix.c_str(), &followed) != 0 || !S_ISDIR(followed.st_mode))
      throw EFOpenError("Cannot use folder \"" + prefix + "\": it is not a folder");
  }
}

void AppendToFile(const std::string& path, std::string_view bytes, unsigned create_mode) {
  FileHandle fd = OpenLogFile(path, create_mode, O_WRONLY);
  int error = hv::WriteAll(fd.Get(), bytes);
  if (::close(fd.Release()) != 0 && error == 0) error = errno;
  if (error != 0) throw EInOutError(SystemErrorText("Cannot write file \"" + path + "\"", error), error);
}

std::unique_ptr<FileStream> FileStream::OpenForAppend(const std::string& path, unsigned create_mode) {
  struct stat opened {};
  FileHandle fd = OpenRegularLogFile(path, create_mode, O_RDWR, opened);
  bool regular = fd.Valid();
  if (!regular) {
    fd = OpenCheckedLogFile(path, create_mode, O_RDWR);
    regular = ::fstat(fd.Get(), &opened) == 0 && S_ISREG(opened.st_mode);
  }
  // One writer per log file; a device (a terminal, /dev/null) is shared by
  // nature, and a lock on it would shut out every other program that logs there.
  if (regular && !LockExclusive(fd.Get())) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      throw EFOpenError("Cannot open file \"" + path + "\": it is open for writing elsewhere");
    }
    throw EFOpenError(SystemErrorText("Cannot lock file \"" + path + "\"", error));
  }
  std::unique_ptr<FileStream> stream(new FileStream(path, std::move(fd)));
  if (regular) stream->identity_ = FileIdentity{true, opened.st_dev, opened.st_ino};
  return stream;
}

FileStream::~FileStream() = default;

void FileStream::Close() { handle_.Close(); }

bool FileStream::PathNamesOpenFile() const {
  if (!handle_.Valid()) return true;
  // The open file's identity was taken at the open: one call a look, which
  // matters with thousands of per-sender files looked at every second.
  FileIdentity open_file = identity_;
  if (!open_file.known) {
    struct stat opened {};
    if (::fstat(handle_.Get(), &opened) != 0) return true;
    open_file = FileIdentity{true, opened.st_dev, opened.st_ino};
  }
  struct stat named {};
  if (::stat(path_.c_str(), &named) != 0) return errno != ENOENT && errno != ENOTDIR;
  return named.st_dev == open_file.device && named.st_ino == open_file.file;
}

void FileStream::SeekEnd() {}

long long FileStream::WriteSome(std::string_view bytes, int& error) {
  for (;;) {
    const ssize_t n = ::write(handle_.Get(), bytes.data(), bytes.size());
    if (n > 0) return n;
    if (n < 0 && errno == EINTR) continue;
    error = n < 0 ? errno : EIO;
    return -1;
  }
}

std::string FileStream::WriteErrorText(int error) const {
  return SystemErrorText("Cannot write file \"" + path_ + "\"", error);
}

}  // namespace hv
