// How this platform writes file paths in syslog.conf.
#pragma once

namespace hv {

#ifdef _WIN32
// A log file is named by a drive-letter path such as C:\log\messages.log.
inline constexpr bool kDriveLetterPaths = true;
inline constexpr char kFolderSeparator = '\\';
#else
// A log file is named by an absolute path such as /var/log/hvsyslog/messages.
inline constexpr bool kDriveLetterPaths = false;
inline constexpr char kFolderSeparator = '/';
#endif

}  // namespace hv
