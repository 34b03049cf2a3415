// gzip files by path on POSIX systems: paths are bytes.
#include "platform/gzip_open.h"

namespace hv {

gzFile OpenGz(const std::string& path, const char* mode) { return gzopen(path.c_str(), mode); }

}  // namespace hv
