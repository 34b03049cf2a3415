// Facts about the running process on Windows: its id and its program file.
#include "platform/process.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

namespace hv {

int CurrentProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

std::string OwnProgramPath() {
  std::vector<char> buffer(MAX_PATH);
  while (true) {
    const DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::string(buffer.data(), n);
    if (buffer.size() >= 32768) return {};  // longer than any path the system takes
    buffer.resize(buffer.size() * 2);       // the name was cut; ask again with room
  }
}

}  // namespace hv
