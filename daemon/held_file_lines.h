// The lines for log files named by the message (per-sender files), held by
// their rendered path across receive batches: a burst from many senders
// meets each file as a few large writes (and, with more senders than
// --max-open-files, a few opens) instead of one write and open per line.
// A path is opened only when its lines are written.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hv {

class TSyslogConf;

class HeldFileLines {
 public:
  using Clock = std::chrono::steady_clock;
  // The bounds of what is held. 16 MiB is some 230 000 lines of 73 bytes,
  // about half a second of a burst at the drain's speed: each of 10 000
  // senders' files meets some 20 lines per write, and with more senders
  // than --max-open-files each flush opens every file once. The peak RSS
  // grows by the arena and one file's gathered lines (the figures are in
  // bench/README.md). A line waits at most kTimeBound while the input keeps
  // coming; the receiver writes everything at once when it finds no more
  // input.
  static constexpr std::size_t kByteBound = std::size_t{16} << 20;
  static constexpr Clock::duration kTimeBound = std::chrono::seconds(1);

  bool Empty() const { return lines_.empty(); }
  std::size_t Bytes() const { return arena_.size(); }

  // A line is held in two steps: the caller appends it whole (with its line
  // end) to Arena() and then names its file with Add, before anything else
  // is held. `rule` is told of a failed write of the line (null: none).
  std::string& Arena() { return arena_; }
  void Add(const std::string& path, std::size_t fixed_folder_length, TSyslogConf* rule, std::size_t line_start);

  // True when a bound is reached: the held bytes, or the age of the oldest
  // line at `now`.
  bool Due(Clock::time_point now) const {
    return !lines_.empty() && (arena_.size() >= kByteBound || now - oldest_ >= kTimeBound);
  }

  // The lines of one file, whole and in arrival order, with the rule of each.
  struct FileLines {
    std::string_view path;
    std::size_t fixed_folder_length = 0;
    std::string_view bytes;
    const std::vector<TSyslogConf*>& line_rules;
  };
  // Hands every file's lines to write(const FileLines&), in the order the
  // files were first held, and holds nothing afterwards. The hold is empty
  // before the first write, so that what the writes cause is held anew (or
  // written at once) and never lost.
  template <class Write>
  void WriteOut(Write&& write) {
    if (lines_.empty()) return;
    Taken taken = Take();
    std::string bytes;
    std::vector<TSyslogConf*> rules;
    for (const std::uint32_t index : taken.held) {
      const File& file = taken.files[index];
      Gather(taken, file, bytes, rules);
      write(FileLines{file.path, file.fixed_folder_length, bytes, rules});
    }
    GiveBack(std::move(taken));
  }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  struct Line {
    std::uint32_t start;
    std::uint32_t length;
    std::uint32_t next;  // the file's next line, or kNone
    TSyslogConf* rule;
  };
  // A path met before. The paths stay known from one hold to the next (the
  // same senders come back), so a held line costs a look-up and no
  // allocation; they are forgotten all at once when far more are known than
  // a hold uses.
  struct File {
    std::string_view path;  // the key in by_path_
    std::size_t fixed_folder_length;
    std::uint32_t first;  // its first and last line held, or kNone
    std::uint32_t last;
  };
  struct Taken {
    std::string arena;
    std::vector<Line> lines;
    std::vector<File> files;
    std::vector<std::uint32_t> held;
    std::unordered_map<std::string, std::uint32_t> by_path;
  };
  Taken Take();
  void GiveBack(Taken&& taken);
  static void Gather(const Taken& taken, const File& file, std::string& bytes, std::vector<TSyslogConf*>& rules);

  std::string arena_;        // the held lines, in arrival order
  std::vector<Line> lines_;  // one per held line
  std::vector<File> files_;  // every known path
  std::vector<std::uint32_t> held_;  // the files with lines held, in the order first held
  std::unordered_map<std::string, std::uint32_t> by_path_;  // index into files_
  Clock::time_point oldest_;
};

}  // namespace hv
