// An owning handle of an open file, terminal or pipe, and the one loop that
// writes a whole text to such a handle.
#pragma once

#include <string_view>

namespace hv {

#ifdef _WIN32
using NativeHandle = void*;  // HANDLE
#else
using NativeHandle = int;  // file descriptor
#endif

// Closes the handle it holds when it goes; moves, never copies.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(NativeHandle handle) : handle_(handle) {}
  ~FileHandle() { Close(); }
  FileHandle(FileHandle&& other) noexcept : handle_(other.Release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.Release();
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool Valid() const;
  NativeHandle Get() const { return handle_; }
  // Gives the handle up without closing it.
  NativeHandle Release() {
    const NativeHandle handle = handle_;
    handle_ = kInvalid;
    return handle;
  }
  void Close();

#ifdef _WIN32
  static inline const NativeHandle kInvalid = reinterpret_cast<NativeHandle>(-1);  // INVALID_HANDLE_VALUE
#else
  static constexpr NativeHandle kInvalid = -1;
#endif

 private:
  NativeHandle handle_ = kInvalid;
};

// Writes every byte, again after a short or interrupted write. 0 when all
// was written, else the system's error number (a write that makes no
// progress counts as an input/output error). A handle opened non-blocking
// fails instead of waiting.
int WriteAll(NativeHandle handle, std::string_view bytes);

}  // namespace hv
