// The log files that per-message paths (PathTemplate) name, kept open up to
// a bound (--max-open-files): the least recently used is closed first, and
// opened again by its path when its next line comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/files.h"

namespace hv {

class OpenFileCache {
 public:
  static constexpr std::size_t kDefaultCapacity = 1000;

  // `open(path, fixed_folder_length)` opens a path as the daemon opens any
  // log file (and raises when it cannot); `before_close` is told of a file about to be closed to make
  // room, so that the lines held for it are written first.
  OpenFileCache(std::function<std::unique_ptr<FileStream>(const std::string&, std::size_t)> open,
                std::function<void(const FileStream&)> before_close);
  OpenFileCache(const OpenFileCache&) = delete;
  OpenFileCache& operator=(const OpenFileCache&) = delete;

  // At most this many files stay open (at least 1).
  void SetCapacity(std::size_t capacity) { capacity_ = capacity == 0 ? 1 : capacity; }
  std::size_t Capacity() const { return capacity_; }
  std::size_t Size() const { return by_path_.size(); }

  // The open file of the path, opened now when it is not open; its first
  // `fixed_folder_length` bytes name a folder of the configuration (see
  // PathTemplate::FixedFolderLength). A file in use costs a look-up and no
  // allocation.
  FileStream& Get(const std::string& path, std::size_t fixed_folder_length);
  // Closes every file (a HUP, a renamed file): each opens again by its path
  // with its next line.
  void CloseAll();
  // True when a path no longer names its open file (renamed or removed).
  // Only the files used (by Get) since the last call are looked at: at
  // 10 000 open files a look at all of them every second cost a tenth of a
  // drain. So a file renamed or removed takes lines until the first check
  // after its next line (the rotation watch checks every second): at most
  // a second of lines after that line goes to the old file; one that gets
  // no line stays open as it is until it leaves the cache or a HUP.
  bool AnyMoved();

 private:
  struct Entry {
    std::string path;
    std::unique_ptr<FileStream> stream;
    std::uint64_t checked_in;  // the check round in which it was last used
  };
  void CloseLeastRecentlyUsed();

  std::function<std::unique_ptr<FileStream>(const std::string&, std::size_t)> open_;
  std::function<void(const FileStream&)> before_close_;
  std::size_t capacity_ = kDefaultCapacity;
  std::uint64_t check_round_ = 0;
  std::list<Entry> recent_;  // most recently used first
  // Keys view the paths of the entries, which a list keeps in place.
  std::unordered_map<std::string_view, std::list<Entry>::iterator> by_path_;
};

}  // namespace hv
