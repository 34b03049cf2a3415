// Built-in rotation of the log files (--rotate-size, --rotate-daily,
// --rotate-keep, --rotate-compress). A file is rotated just before a write
// that would take it past the size bound, or before the first write of a
// new local day: every write holds whole lines (a batch's lines for that
// file), so a rotation falls between two lines and never splits, loses or
// doubles one. The older files move up one number first
// ("messages.log.1.gz" becomes ".2.gz", the one past the kept count goes),
// the file is renamed to ".1" and the stream reopens the path; with
// compression ".1" is opened at once and a background job writes its gzip
// form under a temporary name, which the loop then renames to the number
// the file has by then (later rotations may have moved it up) before it
// removes the plain file. A plain rotated file without its gzip form that
// no job of this run compresses (the daemon ended while compressing it) is
// compressed at the path's first write after the start and at each
// rotation; one beside its finished gzip form is removed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "daemon/background_jobs.h"
#include "platform/files.h"

namespace hv {

struct RotationSettings {
  static constexpr unsigned kDefaultKeep = 7;
  static constexpr unsigned kMaxKeep = 1000;
  std::uint64_t max_bytes = 0;  // 0: no size bound
  bool daily = false;           // at local midnight
  unsigned keep = kDefaultKeep;
  bool compress = false;
  bool On() const { return max_bytes != 0 || daily; }
};

// The name of the rotated file number n (1: the newest) of a log file.
std::string RotatedName(const std::string& path, unsigned n, bool compressed);

// True when a file in `state` is to be rotated before `bytes` more are
// written at `now_unix`: it holds something, and the write would take it
// past the size bound, or it was last written on an earlier local day.
bool RotationDue(const RotationSettings& settings, const FileState& state, std::size_t bytes,
                 std::int64_t now_unix);

class LogRotation {
 public:
  using Clock = std::chrono::steady_clock;
  // After a failed rotation the file is tried again after this time.
  static constexpr Clock::duration kRetryAfter = std::chrono::seconds(60);

  LogRotation(EventLoop& loop, const RotationSettings& settings, const unsigned& file_mode);

  // Before `bytes` (whole lines) are written to the stream: rotates its file
  // when due. A failure leaves the stream writing the file it has and is
  // kept for TakeErrors.
  void BeforeWrite(FileStream& stream, std::size_t bytes);

  // The failures since the last call, for the daemon's own messages.
  std::vector<std::string> TakeErrors() { return std::move(errors_); }
  // Compression jobs queued or running.
  std::size_t Compressing() const { return compressing_; }

 private:
  void Rotate(FileStream& stream);
  // Moves ".n" and ".n.gz" up one number, from the oldest kept down;
  // what would pass the kept count is removed. The empty text, or the
  // first rename that failed.
  std::string ShiftOlder(const std::string& path);
  // Starts the compression of the path's rotated file of its `rotation`th
  // rotation (".1" for the latest; a file left by an earlier run counts as
  // one with an earlier number, zero or below).
  void Compress(const std::string& path, std::int64_t rotation);
  // Compresses the plain rotated files that no job has (see above).
  void FinishLeftovers(const std::string& path);
  // On the loop, when the job wrote `partial` (or failed with `error`).
  void Compressed(const std::string& path, std::int64_t rotation, const std::string& partial,
                  const std::string& error);
  void Fail(const std::string& path, std::string error);

  const RotationSettings& settings_;
  const unsigned& file_mode_;
  std::unordered_map<std::string, std::int64_t> rotations_;  // per path, with compression
  std::size_t compressing_ = 0;
  // Per path, the rotations whose files a job compresses now.
  std::unordered_map<std::string, std::unordered_set<std::int64_t>> in_flight_;
  // Paths looked at for leftovers since the start.
  std::unordered_set<std::string> checked_;
  std::unordered_map<std::string, Clock::time_point> retry_at_;
  std::vector<std::string> errors_;
  BackgroundJobs jobs_;  // last: its results reach the members above
};

}  // namespace hv
