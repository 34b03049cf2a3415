// Reading a whole small file (syslog.conf, hvlogger's message file) by its
// UTF-8 path.
#pragma once

#include <string>

namespace hv {

// The file's bytes into `bytes`; false when it cannot be opened or read, or
// is a folder.
bool ReadWholeFile(const std::string& path, std::string& bytes);

}  // namespace hv
