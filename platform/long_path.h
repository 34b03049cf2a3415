// The extended-length form of a Windows path ("\\?\C:\..." and
// "\\?\UNC\server\share\..."), which the wide file calls need for a path of
// MAX_PATH (260) characters or more. Plain text work, the same on every
// system, so that its table is tested everywhere; only Windows uses it.
#pragma once

#include <string>
#include <string_view>

namespace hv {

// From this length on, a path takes the extended-length form: folders must
// leave room for an 8.3 file name inside (MAX_PATH - 12).
inline constexpr std::size_t kLongPathLength = 248;

// The extended-length form of a full path: "/" becomes "\", "C:\x" becomes
// "\\?\C:\x", "\\server\share\x" becomes "\\?\UNC\server\share\x". A path
// already in that form or naming a device ("\\.\"), and a path that is not
// full (relative, or "C:x"), are given back as they are. The path must
// hold no "." or ".." part: the form reads every character literally.
std::wstring ExtendedLengthPath(std::wstring_view full_path);

}  // namespace hv
