// Facts about the running process on Windows: its id, its program file and
// its command line, the texts read in UTF-16 and given back as UTF-8.
#include "platform/process.h"

#include "platform/win32_text.h"  // windows.h, which shellapi.h needs first

#include <shellapi.h>

namespace hv {

int CurrentProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

std::string OwnProgramPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return WideToUtf8(std::wstring_view(buffer.data(), n));
    if (buffer.size() >= 32768) return {};  // longer than any path the system takes
    buffer.resize(buffer.size() * 2);       // the name was cut; ask again with room
  }
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(WideToUtf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

}  // namespace hv
