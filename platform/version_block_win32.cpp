// The version block on Windows: the program file's VERSIONINFO resource,
// read with the system's own calls. The file is named by its UTF-8 path and
// texts are read in UTF-16 and handed on in UTF-8 (wide calls): the ANSI
// form of the query would give them in the system's ANSI code page.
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
  if (!::VerQueryValueW(block, Utf8ToWide(sub_block).c_str(), &found, &found_length) || found == nullptr) return false;
  if (!sub_block.starts_with("\\StringFileInfo\\")) {  // a number (the translation): its bytes as they are
    *value = found;
    *length = found_length;
    return true;
  }
  // A text: found_length counts its UTF-16 units with the zero. Its UTF-8
  // form stays until this thread's next query of a text.
  thread_local std::string text;
  const auto* wide = static_cast<const wchar_t*>(found);
  std::size_t units = 0;
  while (units < found_length && wide[units] != L'\0') ++units;
  text = WideToUtf8(std::wstring_view(wide, units));
  *value = text.c_str();
  *length = static_cast<std::uint32_t>(text.size() + 1);
  return true;
}

}  // namespace hv
