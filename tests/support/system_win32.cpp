// Facts about the system on Windows: Wine shows itself through ntdll's
// wine_get_version, and texts are converted through UTF-16.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdlib.h>

#include "support/system.h"

namespace hv::test {

std::string WineVersion() {
  using GetVersionCall = const char*(__cdecl*)();
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr) return {};
  const auto call =
      reinterpret_cast<GetVersionCall>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
  return call != nullptr ? std::string(call()) : std::string();
}

std::string SystemAnsiText(const std::string& utf8) {
  const int wide_length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wide_length);
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, ansi.data(), length, nullptr, nullptr);
  return ansi;
}

// The C run-time's copy of the environment and the system's both change: a
// child process inherits the system's.
void SetEnv(const std::string& name, const std::string& value) { ::_putenv_s(name.c_str(), value.c_str()); }

void UnsetEnv(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

}  // namespace hv::test
