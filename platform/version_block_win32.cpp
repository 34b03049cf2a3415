// The version block on Windows: the program file's VERSIONINFO resource,
// read with the system's own calls. The file is named by its UTF-8 path
// (wide calls); the ANSI form of the query gives the texts in the system's
// ANSI code page.
#include "platform/version_block.h"

#include "platform/win32_text.h"

// The system header maps these names to the calls' ANSI or wide forms; ours
// keep their own names.
#undef GetFileVersionInfoSize
#undef GetFileVersionInfo
#undef VerQueryValue

namespace hv {

std::uint32_t GetFileVersionInfoSize(const std::string& file) {
  DWORD ignored = 0;
  return ::GetFileVersionInfoSizeW(WidePath(file).c_str(), &ignored);
}

bool GetFileVersionInfo(const std::string& file, std::uint32_t size, void* buffer) {
  if (buffer == nullptr) return false;
  return ::GetFileVersionInfoW(WidePath(file).c_str(), 0, size, buffer) != FALSE;
}

bool VerQueryValue(const void* block, const std::string& sub_block, const void** value, std::uint32_t* length) {
  if (block == nullptr || value == nullptr || length == nullptr) return false;
  void* found = nullptr;
  UINT found_length = 0;
  if (!::VerQueryValueA(block, sub_block.c_str(), &found, &found_length) || found == nullptr) return false;
  *value = found;
  *length = found_length;
  return true;
}

}  // namespace hv
