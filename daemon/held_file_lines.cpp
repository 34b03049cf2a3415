// Holding per-message file lines by path.
#include "daemon/held_file_lines.h"

#include <utility>

namespace hv {

void HeldFileLines::Add(const std::string& path, std::size_t fixed_folder_length, TSyslogConf* rule,
                        std::size_t line_start) {
  if (lines_.empty()) oldest_ = Clock::now();
  const auto index = static_cast<std::uint32_t>(lines_.size());
  lines_.push_back(Line{static_cast<std::uint32_t>(line_start),
                        static_cast<std::uint32_t>(arena_.size() - line_start), kNone, rule});
  auto [found, added] = by_path_.try_emplace(path, static_cast<std::uint32_t>(files_.size()));
  if (added) {
    files_.push_back(File{found->first, fixed_folder_length, index, index});
    return;
  }
  File& file = files_[found->second];
  lines_[file.last].next = index;
  file.last = index;
}

HeldFileLines::Taken HeldFileLines::Take() {
  Taken taken{std::move(arena_), std::move(lines_), std::move(files_), std::move(by_path_)};
  arena_.clear();
  lines_.clear();
  files_.clear();
  by_path_.clear();
  return taken;
}

void HeldFileLines::GiveBack(Taken&& taken) {
  // The storage serves the next hold unless the writes held lines anew.
  if (!lines_.empty()) return;
  taken.arena.clear();
  taken.lines.clear();
  taken.files.clear();
  taken.by_path.clear();  // keeps its buckets
  by_path_ = std::move(taken.by_path);
  arena_ = std::move(taken.arena);
  lines_ = std::move(taken.lines);
  files_ = std::move(taken.files);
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
