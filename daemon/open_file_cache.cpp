// The bounded set of open per-message log files.
#include "daemon/open_file_cache.h"

#include <iterator>
#include <utility>

namespace hv {

OpenFileCache::OpenFileCache(std::function<std::unique_ptr<FileStream>(const std::string&, std::size_t)> open,
                             std::function<void(const FileStream&)> before_close)
    : open_(std::move(open)), before_close_(std::move(before_close)) {}

FileStream& OpenFileCache::Get(const std::string& path, std::size_t fixed_folder_length) {
  if (auto found = by_path_.find(std::string_view(path)); found != by_path_.end()) {
    recent_.splice(recent_.begin(), recent_, found->second);
    found->second->checked_in = check_round_;
    return *found->second->stream;
  }
  // Room first: the open may take the descriptor the closed file gave back.
  while (by_path_.size() >= capacity_) CloseLeastRecentlyUsed();
  std::unique_ptr<FileStream> stream = open_(path, fixed_folder_length);  // raises: nothing changed
  recent_.push_front(Entry{path, std::move(stream), check_round_});
  by_path_.emplace(std::string_view(recent_.front().path), recent_.begin());
  return *recent_.front().stream;
}

void OpenFileCache::CloseLeastRecentlyUsed() {
  // Taken out before the held lines are written: what that write causes (a
  // report through the rules) may come back here for another file.
  const auto last = std::prev(recent_.end());
  by_path_.erase(std::string_view(last->path));
  const std::unique_ptr<FileStream> stream = std::move(last->stream);
  recent_.erase(last);
  before_close_(*stream);
}

void OpenFileCache::CloseAll() {
  by_path_.clear();
  recent_.clear();
}

bool OpenFileCache::AnyMoved() {
  // The files used since the last check lead the list (Get moves a file to
  // its front): the check stops at the first file not used since.
  const std::uint64_t round = check_round_++;
  for (const Entry& entry : recent_) {
    if (entry.checked_in != round) break;
    if (!entry.stream->PathNamesOpenFile()) return true;
  }
  return false;
}

}  // namespace hv
