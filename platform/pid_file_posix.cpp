// POSIX form of the pid file: O_NOFOLLOW, an owner and type check on what was
// opened, and an exclusive flock for as long as the file is held.
#include "platform/pid_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/errors.h"
#include "platform/system_error.h"

namespace hv {

struct PidFile::Identity {
  dev_t device;
  ino_t inode;
};

namespace {

[[noreturn]] void Refuse(const std::string& path, std::string_view why) {
  throw EFCreateError("Cannot write the pid file \"" + path + "\": " + std::string(why));
}

// The pid that the file another process holds names; only its digits are
// shown, whatever else the file holds.
std::string HolderPid(int fd) {
  char buffer[24] = {};
  const ssize_t count = ::pread(fd, buffer, sizeof buffer, 0);
  std::string pid;
  for (ssize_t i = 0; i < count && buffer[i] >= '0' && buffer[i] <= '9'; ++i) pid += buffer[i];
  return pid.empty() ? "unknown" : pid;
}

// Opens the path as a pid file may be: no link, a regular file, ours.
FileHandle OpenOwnFile(const std::string& path, struct stat& info) {
  // O_NONBLOCK: a FIFO at the path cannot hold the open; it is refused below.
  FileHandle fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
  if (!fd.Valid()) {
    const int error = errno;
    if (error == ELOOP) Refuse(path, "it is a symbolic link");
    Refuse(path, SystemErrorText("open", error));
  }
  if (::fstat(fd.Get(), &info) != 0) Refuse(path, SystemErrorText("fstat", errno));
  if (!S_ISREG(info.st_mode)) Refuse(path, "it is not a regular file");
  if (info.st_uid != ::geteuid()) Refuse(path, "it is owned by user " + std::to_string(info.st_uid));
  return fd;
}

// True when the path, not followed, is the file described.
bool PathNames(const std::string& path, const struct stat& info) {
  struct stat now {};
  return ::lstat(path.c_str(), &now) == 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino;
}

}  // namespace

std::unique_ptr<PidFile> PidFile::Create(const std::string& path, int pid) {
  for (int attempt = 0;; ++attempt) {
    struct stat info {};
    FileHandle fd = OpenOwnFile(path, info);
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error == EWOULDBLOCK)
        throw EFCreateError("pid file \"" + path + "\" is held by process " + HolderPid(fd.Get()));
      Refuse(path, SystemErrorText("flock", error));
    }
    // The holder may have deleted the file between our open and our lock:
    // a lock on a file without a name guards nothing, so open the name again.
    if (!PathNames(path, info)) {
      if (attempt < 3) continue;
      Refuse(path, "it keeps being replaced");
    }
    const std::string text = std::to_string(pid) + "\n";
    if (::ftruncate(fd.Get(), 0) != 0) Refuse(path, SystemErrorText("ftruncate", errno));
    if (const int error = WriteAll(fd.Get(), text); error != 0) Refuse(path, SystemErrorText("write", error));
    return std::unique_ptr<PidFile>(
        new PidFile(path, std::move(fd), std::make_unique<Identity>(Identity{info.st_dev, info.st_ino})));
  }
}

PidFile::PidFile(std::string path, FileHandle handle, std::unique_ptr<Identity> identity)
    : path_(std::move(path)), handle_(std::move(handle)), identity_(std::move(identity)) {}

PidFile::~PidFile() = default;

void PidFile::Remove() {
  if (!handle_.Valid()) return;
  // Checked while the lock is still held: a file that took the name
  // meanwhile belongs to someone else and stays.
  struct stat held {};
  held.st_dev = identity_->device;
  held.st_ino = identity_->inode;
  if (PathNames(path_, held)) ::unlink(path_.c_str());
  handle_.Close();
}

}  // namespace hv
