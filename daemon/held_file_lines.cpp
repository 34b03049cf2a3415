// Holding per-message file lines by path.
#include "daemon/held_file_lines.h"

#include <utility>

namespace hv {

namespace {

// Known paths beyond twice those of a hold and this many are forgotten.
constexpr std::size_t kKnownPathsSpare = 4096;

}  // namespace

void HeldFileLines::Add(const std::string& path, std::size_t fixed_folder_length, TSyslogConf* rule,
                        std::size_t line_start) {
  if (lines_.empty()) oldest_ = Clock::now();
  const auto index = static_cast<std::uint32_t>(lines_.size());
  // The length runs to the arena's end, so the line must be the last thing appended. Offsets are
  // 32 bits wide, which the arena's size must fit.
  lines_.push_back(Line{static_cast<std::uint32_t>(line_start),
                        static_cast<std::uint32_t>(arena_.size() - line_start), kNone, rule});
  auto [found, added] = by_path_.try_emplace(path, static_cast<std::uint32_t>(files_.size()));
  // The view into the map's key stays valid because unordered_map nodes do not move on a rehash or
  // when the map itself is moved.
  if (added) files_.push_back(File{found->first, fixed_folder_length, kNone, kNone});
  File& file = files_[found->second];
  if (file.first == kNone) {
    file.first = index;
    held_.push_back(found->second);
  } else {
    lines_[file.last].next = index;
  }
  file.last = index;
}

HeldFileLines::Taken HeldFileLines::Take() {
  Taken taken{std::move(arena_), std::move(lines_), std::move(files_), std::move(held_), std::move(by_path_)};
  arena_.clear();
  lines_.clear();
  files_.clear();
  held_.clear();
  by_path_.clear();
  return taken;
}

void HeldFileLines::GiveBack(Taken&& taken) {
  // The storage and the known paths serve the next hold unless the writes
  // held lines anew.
  if (!lines_.empty()) return;
  // After a hold of 100 files, up to 4296 known paths are kept. The files and the map go together,
  // as each map value is an index into files.
  if (taken.files.size() > 2 * taken.held.size() + kKnownPathsSpare) {
    taken.files.clear();
    taken.by_path.clear();  // keeps its buckets
  } else {
    // Only files of this hold have a chain to reset; a stale index would make the next Add link to
    // a line that is gone.
    for (const std::uint32_t index : taken.held) taken.files[index].first = taken.files[index].last = kNone;
  }
  taken.arena.clear();
  taken.lines.clear();
  taken.held.clear();
  by_path_ = std::move(taken.by_path);
  arena_ = std::move(taken.arena);
  lines_ = std::move(taken.lines);
  files_ = std::move(taken.files);
  held_ = std::move(taken.held);
}

void HeldFileLines::Gather(const Taken& taken, const File& file, std::string& bytes,
                           std::vector<TSyslogConf*>& rules) {
  bytes.clear();
  rules.clear();
  for (std::uint32_t i = file.first; i != kNone; i = taken.lines[i].next) {
    const Line& line = taken.lines[i];
    bytes.append(taken.arena, line.start, line.length);
    rules.push_back(line.rule);
  }
}

}  // namespace hv
