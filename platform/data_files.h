// Files the daemon keeps for itself (the segments of a disk queue): opened
// for reading and appending by this process only, read at an offset, cut,
// forced to the disk, listed, renamed and removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_handle.h"

namespace hv {

// Opens the file for reading and appending, creating it (0600) when
// missing. An invalid handle when it cannot, with the system's error code
// in `error`.
FileHandle OpenDataFile(const std::string& path, int& error);

// Reads up to `size` bytes at `offset` into `out` (resized to what was
// read); the system's error code, or 0.
int ReadDataAt(NativeHandle handle, std::uint64_t offset, std::size_t size, std::string& out);
// The file's size, or -1 when it cannot be told.
std::int64_t DataFileSize(NativeHandle handle);
// Cuts the file to `size` bytes; the system's error code, or 0.
int TruncateDataFile(NativeHandle handle, std::uint64_t size);
// Forces what was written to the disk (fsync, FlushFileBuffers); the
// system's error code, or 0.
int FlushToDisk(NativeHandle handle);

// Replaces `to` by `from` in one step; the system's error code, or 0.
int ReplaceDataFile(const std::string& from, const std::string& to);
// Removes the file; false when it could not (a missing file included).
bool RemoveDataFile(const std::string& path);
// The names (not paths) of the plain files in the folder; empty when it
// cannot be read.
std::vector<std::string> FileNamesIn(const std::string& folder);

}  // namespace hv
