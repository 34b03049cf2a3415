// Internal to the Windows forms of the platform layer: when the watch of a
// log file takes its name for gone, so that the daemon reopens by path.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace hv {

// The error of an open by path that asks no access: true when the name no
// longer leads to the open file. Besides a missing name, Windows refuses such
// an open only for a file that was deleted while still open ("delete
// pending", which keeps the name until the last handle closes): the reopen by
// path lets it go and makes a fresh file.
inline bool OpenErrorMeansNameGone(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_ACCESS_DENIED ||
         error == ERROR_DELETE_PENDING;
}

}  // namespace hv
