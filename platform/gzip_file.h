// Compression of a rotated log file with zlib, in the gzip format that
// gzip, zcat and zless read.
#pragma once

#include <string>

#include "platform/file_handle.h"

namespace hv {

// Opens a file for reading by a handle that lets others rename or remove
// the file meanwhile (the rotation moves rotated files up while one is being
// compressed). An invalid handle when it cannot be opened.
FileHandle OpenForCompression(const std::string& path);

// Writes the gzip form of the open file `from` (named `from_name` in the
// error texts) to the file `to`, replacing it, and closes `from`. The empty
// text when done, else a text naming the file that failed. Blocks for as
// long as the file takes: run it off the event loop.
std::string GzipFile(FileHandle from, const std::string& from_name, const std::string& to);

}  // namespace hv
