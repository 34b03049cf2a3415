// zlib's gzip files over the system's handles and UTF-8 paths.
#pragma once

#include <zlib.h>

#include <string>

#include "platform/file_handle.h"

namespace hv {

// gzopen with the mode ("wb"); null when the file cannot be opened.
gzFile OpenGz(const std::string& path, const char* mode);
// A gzip reader over an open handle, which it takes over (gzclose closes
// it); null when it cannot be made, and then the handle is closed.
gzFile ReadGz(FileHandle handle);

}  // namespace hv
