// One file under two spellings on POSIX: the device and inode decide, which
// also sees through doubled slashes, "." and ".." and symbolic links.
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "platform/file_identity.h"

namespace hv {
namespace {

std::string CanonicalPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return CanonicalPath(a) == CanonicalPath(b);
}

}  // namespace hv
