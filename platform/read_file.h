// Reading a file (syslog.conf, hvlogger's message file) by its UTF-8 path,
// whole or in pieces.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace hv {

// The file's bytes into `bytes`; false when it cannot be opened or read, or
// is a folder.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Hands the file's bytes to `take` in order, in pieces of at most 64 KiB,
// until the end of the file or until `take` returns false. False when it
// cannot be opened or read, or is a folder. Memory stays bounded for any
// file, /dev/zero included.
bool ReadFileInChunks(const std::string& path, const std::function<bool(std::string_view)>& take);

}  // namespace hv
