// Data files on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/data_files.h"

namespace hv {

FileHandle OpenDataFile(const std::string& path, int& error) {
  // O_APPEND puts each write at the current end, so after a cut the next one lands at the new end.
  // O_NOFOLLOW refuses a path whose last part is a symbolic link.
  FileHandle fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  error = fd.Valid() ? 0 : errno;
  return fd;
}

int ReadDataAt(NativeHandle handle, std::uint64_t offset, std::size_t size, std::string& out) {
  out.resize(size);
  std::size_t got = 0;
  while (got < size) {
    // pread may give less than asked: with offset 100 and size 50, a first read of 20 bytes leaves
    // 30 to fetch at 120.
    const ssize_t n = ::pread(handle, out.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.resize(got);
      return errno;
    }
    // The end of the file is no error: the result is 0 and `out` is shorter than `size`, which the
    // caller has to check.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return 0;
}

std::int64_t DataFileSize(NativeHandle handle) {
  struct stat st {};
  return ::fstat(handle, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

int TruncateDataFile(NativeHandle handle, std::uint64_t size) {
  return ::ftruncate(handle, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int FlushToDisk(NativeHandle handle) { return ::fdatasync(handle) == 0 ? 0 : errno; }

int ReplaceDataFile(const std::string& from, const std::string& to) {
  // rename replaces `to` atomically, but fails with EXDEV across file systems.
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool RemoveDataFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::vector<std::string> FileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat st {};
    // Judges the entry itself, so a symbolic link to a plain file is left out.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace hv
