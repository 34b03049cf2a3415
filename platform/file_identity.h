// Whether two path texts name one file, so that two spellings of a log file
// (C:\logs\all.log and c:\LOGS\all.log, /var/log//x and /var/log/x) share one
// open stream instead of fighting over it.
#pragma once

#include <string>

namespace hv {

// True when both paths lead to the same existing file: the same device and
// inode on POSIX, the same volume and file index on Windows. A path that
// cannot be opened for its attributes is compared by its absolute,
// canonical form (case-insensitive on Windows).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace hv
