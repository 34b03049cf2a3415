// Facts about the running process on Linux: its id and its program file.
#include "platform/process.h"

#include <unistd.h>

#include <vector>

namespace hv {

int CurrentProcessId() { return static_cast<int>(::getpid()); }

std::string OwnProgramPath() {
  std::vector<char> buffer(4096);
  while (true) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);  // the name may have been cut; ask again with room
  }
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace hv
