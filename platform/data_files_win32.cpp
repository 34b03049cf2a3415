// Data files on Windows, named by UTF-8 paths that reach the wide calls.
#include "platform/data_files.h"
#include "platform/win32_text.h"

namespace hv {

// Opens, reads, measures, cuts, flushes, replaces, removes and lists data files through the
// system's calls. OpenDataFile creates a missing file and keeps an existing one's content; the
// calls that take a handle borrow it and never close it. Failures come back as values: a system
// error number with 0 for success, -1 for a size, false for a removal, an empty list for a folder.
FileHandle OpenDataFile(const std::string& path, int& error) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end.
  // The queue reads a segment through a second handle while it appends to
  // it through the first: both share writing.
  FileHandle file(::CreateFileW(WidePath(path).c_str(), GENERIC_READ | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
  error = file.Valid() ? 0 : static_cast<int>(::GetLastError());
  return file;
}

// The end of the file is no error: 100 bytes asked at offset 950 of a 1000-byte file give 0 and 50
// bytes in `out`, so callers must check its length. After a real error `out` keeps the bytes read
// before it.
int ReadDataAt(NativeHandle handle, std::uint64_t offset, std::size_t size, std::string& out) {
  out.resize(size);
  std::size_t got = 0;
  while (got < size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((offset + got) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>((offset + got) >> 32);
    // ReadFile counts in 32 bits, so a larger request goes in pieces of at most 1 GiB.
    const DWORD piece = size - got > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size - got);
    DWORD read = 0;
    if (!::ReadFile(handle, out.data() + got, piece, &read, &at)) {
      const DWORD error = ::GetLastError();
      out.resize(got);
      return error == ERROR_HANDLE_EOF ? 0 : static_cast<int>(error);
    }
    if (read == 0) break;
    got += read;
  }
  out.resize(got);
  return 0;
}

// -1 is failure; an empty file gives 0.
std::int64_t DataFileSize(NativeHandle handle) {
  LARGE_INTEGER size{};
  return ::GetFileSizeEx(handle, &size) ? static_cast<std::int64_t>(size.QuadPart) : -1;
}

int TruncateDataFile(NativeHandle handle, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) ? 0
                                                                                   : static_cast<int>(::GetLastError());
}

int FlushToDisk(NativeHandle handle) { return ::FlushFileBuffers(handle) ? 0 : static_cast<int>(::GetLastError()); }

// Without MOVEFILE_COPY_ALLOWED, a move to another volume fails.
int ReplaceDataFile(const std::string& from, const std::string& to) {
  return ::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : static_cast<int>(::GetLastError());
}

bool RemoveDataFile(const std::string& path) { return ::DeleteFileW(WidePath(path).c_str()) != 0; }

std::vector<std::string> FileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(WidePath(folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    // Also drops the "." and ".." entries, which are directories.
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
      names.push_back(WideToUtf8(found.cFileName));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

}  // namespace hv
