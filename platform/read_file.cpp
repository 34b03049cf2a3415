// Reading a whole file: the same on every system, over ReadFileInChunks of
// read_file_<system>.cpp.
#include "platform/read_file.h"

namespace hv {

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  return ReadFileInChunks(path, [&bytes](std::string_view chunk) {
    bytes.append(chunk);
    return true;
  });
}

}  // namespace hv
