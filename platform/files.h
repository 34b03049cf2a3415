// Files of the programs: existence, creation, modification time, folders,
// and the log-file stream that other processes may read but not write.
#pragma once

#include <cstdint>
#include <memory>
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

// Creates a folder and every missing parent; failures are not reported.
void ForceDirectories(const std::string& folder);

// An open log file. Opened for reading and writing without truncation, and
// locked so that no other writer can open it while this stream lives.
class FileStream {
 public:
  // Raises EFOpenError, naming the file and the reason, when the file cannot
  // be opened or another holder has it open.
  static std::unique_ptr<FileStream> OpenForAppend(const std::string& path);
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Moves the position to the end before a write. Every write appends
  // anyway; the call keeps the rule visible to the callers.
  void SeekEnd();
  // Writes all bytes in one system write (more only after a short write), so
  // lines of several writers never mix. Raises EInOutError naming the file.
  void WriteAll(std::string_view bytes);
  const std::string& Path() const { return path_; }

  // For reopening a log file by its path (after a rotation): Close, then
  // Adopt the file that a fresh open of the path gave. Between the two, and
  // when the fresh open fails, writes raise EInOutError.
  void Close();
  void Adopt(std::unique_ptr<FileStream> fresh) { handle_ = std::move(fresh->handle_); }
  // False when the path no longer names the open file (it was renamed or
  // deleted, or another file took its name); true when that cannot be told.
  bool PathNamesOpenFile() const;

 private:
  FileStream(std::string path, FileHandle handle) : path_(std::move(path)), handle_(std::move(handle)) {}
  std::string path_;
  FileHandle handle_;
};

}  // namespace hv
