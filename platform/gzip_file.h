// Compression of a rotated log file with zlib, in the gzip format that
// gzip, zcat and zless read.
#pragma once

#include <string>

namespace hv {

// Writes the gzip form of the file `from` to the file `to` (replacing it).
// The empty text when done, else a text naming the file that failed. Blocks
// for as long as the file takes: run it off the event loop.
std::string GzipFile(const std::string& from, const std::string& to);

}  // namespace hv
