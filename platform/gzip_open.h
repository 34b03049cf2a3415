// Opens a file for zlib's gzip calls by a UTF-8 path (the system's form).
#pragma once

#include <zlib.h>

#include <string>

namespace hv {

// gzopen with the mode ("rb", "wb"); null when the file cannot be opened.
gzFile OpenGz(const std::string& path, const char* mode);

}  // namespace hv
