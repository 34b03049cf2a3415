// gzip files by path on Windows: the UTF-8 path reaches zlib's wide open.
#include "platform/gzip_open.h"
#include "platform/win32_text.h"

namespace hv {

gzFile OpenGz(const std::string& path, const char* mode) { return gzopen_w(WidePath(path).c_str(), mode); }

}  // namespace hv
