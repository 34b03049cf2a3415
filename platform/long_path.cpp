// The extended-length path form: prefixes by the kind of full path.
#include "platform/long_path.h"

#include <algorithm>

namespace hv {

std::wstring ExtendedLengthPath(std::wstring_view full_path) {
  std::wstring path(full_path);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return path;
  // "\\server\share...": a network path, the UNC form.
  if (path.starts_with(L"\\\\")) return path.size() > 2 ? L"\\\\?\\UNC\\" + path.substr(2) : path;
  const bool drive = path.size() >= 3 &&
                     ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                     path[1] == L':' && path[2] == L'\\';
  return drive ? L"\\\\?\\" + path : path;
}

}  // namespace hv
