// Permission bits of a secret's file.
#include <sys/stat.h>

#include "platform/secret_file.h"

namespace hv {

bool OthersMayAccess(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;  // reading it will fail and say so
  return (info.st_mode & 077) != 0;
}

}  // namespace hv
