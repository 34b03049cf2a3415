// Files of the programs: existence, creation, modification time, folders,
// and the log-file stream that other processes may read but not write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_handle.h"

namespace hv {

// True when something other than a folder exists at the path.
bool FileExists(const std::string& path);

// Creates an empty file; false when it exists already or cannot be created.
bool CreateNewFile(const std::string& path);

// Sets only the last-write time, opening the file for reading and writing
// shared with nobody; false when the file cannot be opened that way (another
// holder keeps it locked) or the time cannot be set.
bool SetLastWriteTime(const std::string& path, std::int64_t unix_seconds);

// Permission bits of new log files (unless --file-mode says otherwise) and of
// the folders made for them. Windows keeps its own defaults.
constexpr unsigned kDefaultFileMode = 0640;
constexpr unsigned kDefaultFolderMode = 0750;

// Creates a folder and every missing parent with the mode; failures are not
// reported.
void ForceDirectories(const std::string& folder, unsigned mode = kDefaultFolderMode);

// Makes the folders of `folder` that lie below its first `base_length`
// bytes (a folder named by the configuration, made as ForceDirectories makes
// it), one by one with the mode, never through a symbolic link that another
// user could have planted: the names below the base came from messages.
// Raises EFOpenError naming the folder when one below the base is such a
// link or is no folder.
void ForceFoldersBelow(const std::string& folder, std::size_t base_length, unsigned mode = kDefaultFolderMode);

// Appends the bytes to a file in one write, opening and closing it around the
// write and creating it with the mode when it is missing. Refuses what
// OpenForAppend refuses. Raises EInOutError naming the file.
void AppendToFile(const std::string& path, std::string_view bytes, unsigned create_mode = kDefaultFileMode);

// Renames a file, replacing a file of the new name; an open log file may be
// renamed (its stream keeps writing to it under the new name). The empty
// text when done, else "Cannot rename ...: code (system text)".
std::string RenameFile(const std::string& from, const std::string& to);
// Removes a file; false when it cannot (also when it is missing).
bool RemoveFile(const std::string& path);

// What log rotation asks of an open file.
struct FileState {
  bool regular = false;  // a regular file, not a device
  std::uint64_t size = 0;
  std::int64_t last_write_unix = 0;  // seconds since the Unix epoch
};

// An open log file. Opened for reading and writing without truncation, and
// locked so that no other writer can open it while this stream lives.
class FileStream {
 public:
  // Opens the file, creating it with create_mode when it is missing; an
  // existing file keeps its mode. Never blocks. Raises EFOpenError, naming the
  // file and the reason, when the file cannot be opened, when another holder
  // has it open, when it is a FIFO, a socket, a block device or a folder, and
  // when its name is a symbolic link that another user could have planted (one
  // owned by neither root nor this process's user, in a folder that others
  // may write). Character devices (a terminal, /dev/null) are taken.
  static std::unique_ptr<FileStream> OpenForAppend(const std::string& path, unsigned create_mode = kDefaultFileMode);
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Moves the position to the end before a write. Every write appends
  // anyway; the call keeps the rule visible to the callers.
  void SeekEnd();
  // Writes whole lines, one or many, each ended by LF or CR LF, in one
  // system write (more only after a short write), so lines of several writers
  // never mix. When the write fails (a full disk), raises EFileWriteError
  // naming the file and how many of the lines are lost; a line cut short in
  // the file counts as lost, and the next call first writes the end that line
  // needs, so two lines are never glued together. Nothing else is kept:
  // every call tries again, so writing resumes by itself when space returns.
  void WriteAll(std::string_view bytes);
  const std::string& Path() const { return path_; }

  // For reopening a log file by its path (after a rotation): Close, then
  // Adopt the file that a fresh open of the path gave. Between the two, and
  // when the fresh open fails, writes raise EInOutError.
  void Close();
  void Adopt(std::unique_ptr<FileStream> fresh) {
    handle_ = std::move(fresh->handle_);
    identity_ = fresh->identity_;
  }
  // False when the path no longer names the open file (it was renamed or
  // deleted, or another file took its name); true when that cannot be told.
  bool PathNamesOpenFile() const;
  // The open file's size and last-write time; none when they cannot be read.
  std::optional<FileState> State() const;

 private:
  FileStream(std::string path, FileHandle handle) : path_(std::move(path)), handle_(std::move(handle)) {}
  // One system write of some of the bytes: the count written (more than 0),
  // or -1 with the system's error code in `error`.
  long long WriteSome(std::string_view bytes, int& error);
  std::string WriteErrorText(int error) const;
  // The open file's device and number, when taken at the open (POSIX).
  struct FileIdentity {
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t file = 0;
  };
  std::string path_;
  FileHandle handle_;
  FileIdentity identity_;
  std::string pending_end_;  // the end of a line that a failed write cut short
};

}  // namespace hv
