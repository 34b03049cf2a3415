// The daemon's pid file: its own, locked for the daemon's life, so that a
// second daemon with the same file refuses to start instead of taking it
// over, and never reached through a link another user planted.
#pragma once

#include <memory>
#include <string>

#include "platform/file_handle.h"

namespace hv {

class PidFile {
 public:
  // Opens the file (created 0644 when missing) without following a link,
  // takes the lock, and only then replaces the content with the pid and a
  // line end, so a refused daemon never empties the holder's file. Raises
  // EFCreateError naming the file when it is a link, not a regular file,
  // owned by another user, held by another process (naming the pid the file
  // holds) or cannot be written.
  static std::unique_ptr<PidFile> Create(const std::string& path, int pid);
  // Closes the file, which frees the lock; the file stays.
  ~PidFile();
  PidFile(const PidFile&) = delete;
  PidFile& operator=(const PidFile&) = delete;

  const std::string& Path() const { return path_; }
  // Deletes the file when its path still names the file held (another file
  // put in its place is left alone), then closes it.
  void Remove();

  struct Identity;

 private:
  PidFile(std::string path, FileHandle handle, std::unique_ptr<Identity> identity);
  std::string path_;
  FileHandle handle_;
  std::unique_ptr<Identity> identity_;
};

}  // namespace hv
