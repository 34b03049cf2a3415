// Rotation of log files by size and by day, and compression off the loop.
#include "daemon/log_rotation.h"

#include <memory>
#include <string_view>
#include <utility>

#include "platform/data_files.h"
#include "platform/datetime.h"
#include "platform/gzip_file.h"

namespace hv {

std::string RotatedName(const std::string& path, unsigned n, bool compressed) {
  return path + "." + std::to_string(n) + (compressed ? ".gz" : "");
}

namespace {

// The gzip files a run left half written when it ended while compressing
// ("NAME.gz-K.tmp" beside NAME): never whole, and the next run numbers its
// own from 1 again, so nobody else removes them.
void RemovePartials(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  const std::string folder = separator == std::string::npos ? "." : path.substr(0, separator + 1);
  const std::string prefix = (separator == std::string::npos ? path : path.substr(separator + 1)) + ".gz-";
  for (const std::string& name : FileNamesIn(folder)) {
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
    const std::string_view number(name.data() + prefix.size(), name.size() - prefix.size() - 4);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) continue;
    RemoveFile(separator == std::string::npos ? name : folder + name);
  }
}

}  // namespace

bool RotationDue(const RotationSettings& settings, const FileState& state, std::size_t bytes,
                 std::int64_t now_unix) {
  // An empty file has nothing to rotate; a device is never rotated.
  if (!state.regular || state.size == 0) return false;
  if (settings.max_bytes != 0 && state.size + bytes > settings.max_bytes) return true;
  if (!settings.daily) return false;
  const DateTime written = UnixSecondsToLocal(state.last_write_unix);
  const DateTime now = UnixSecondsToLocal(now_unix);
  return DaysFromCivil(written.year, written.month, written.day) < DaysFromCivil(now.year, now.month, now.day);
}

LogRotation::LogRotation(EventLoop& loop, const RotationSettings& settings, const unsigned& file_mode)
    : settings_(settings), file_mode_(file_mode), jobs_(loop, 1) {}

void LogRotation::BeforeWrite(FileStream& stream, std::size_t bytes) {
  if (!settings_.On()) return;
  const std::string& path = stream.Path();
  // The first write after the start finishes what the last run left.
  if (settings_.compress && !checked_.contains(path)) {
    checked_.insert(path);
    RemovePartials(path);
    FinishLeftovers(path);
  }
  const std::optional<FileState> state = stream.State();
  if (!state || !RotationDue(settings_, *state, bytes, NowUnixSeconds())) return;
  if (!retry_at_.empty()) {
    const auto retry = retry_at_.find(path);
    if (retry != retry_at_.end()) {
      if (Clock::now() < retry->second) return;
      retry_at_.erase(retry);
    }
  }
  Rotate(stream);
}

void LogRotation::Rotate(FileStream& stream) {
  const std::string path = stream.Path();
  // A rotated file that cannot move (a reader on Windows holds it without
  // the share mode "delete") stops the rotation: moving on would overwrite it.
  if (std::string error = ShiftOlder(path); !error.empty()) return Fail(path, std::move(error));
  const std::string first = RotatedName(path, 1, false);
  if (std::string error = RenameFile(path, first); !error.empty()) return Fail(path, std::move(error));
  // The fresh file is opened before the stream lets the old one go: when
  // the open fails, the old file takes its name back and the lines.
  std::unique_ptr<FileStream> fresh;
  try {
    fresh = FileStream::OpenForAppend(path, file_mode_);
  } catch (const std::exception& e) {
    RenameFile(first, path);
    return Fail(path, e.what());
  }
  stream.Adopt(std::move(fresh));
  if (!settings_.compress) return;
  Compress(path, ++rotations_[path]);
  FinishLeftovers(path);
}

void LogRotation::FinishLeftovers(const std::string& path) {
  const std::int64_t latest = rotations_[path];
  const auto& running = in_flight_[path];
  for (unsigned n = 1; n <= settings_.keep; ++n) {
    const std::string plain = RotatedName(path, n, false);
    const std::int64_t rotation = latest + 1 - static_cast<std::int64_t>(n);
    if (running.contains(rotation) || !FileExists(plain)) continue;
    // The gzip form is renamed into place only once whole: the plain file
    // was left by an end between that rename and its removal.
    if (FileExists(RotatedName(path, n, true))) {
      RemoveFile(plain);
      continue;
    }
    Compress(path, rotation);
  }
}

std::string LogRotation::ShiftOlder(const std::string& path) {
  for (const bool compressed : {false, true}) RemoveFile(RotatedName(path, settings_.keep, compressed));
  for (unsigned n = settings_.keep - 1; n >= 1; --n) {
    for (const bool compressed : {false, true}) {
      const std::string from = RotatedName(path, n, compressed);
      if (!FileExists(from)) continue;
      if (std::string error = RenameFile(from, RotatedName(path, n + 1, compressed)); !error.empty()) return error;
    }
  }
  return {};
}

void LogRotation::Compress(const std::string& path, std::int64_t rotation) {
  // Opened now, while the number is this file's: the job may start after
  // later rotations moved it up.
  const std::string plain = RotatedName(path, static_cast<unsigned>(1 + rotations_[path] - rotation), false);
  auto input = std::make_shared<FileHandle>(OpenForCompression(plain));
  if (!input->Valid()) {
    errors_.push_back("Cannot open \"" + plain + "\" to compress it");
    return;
  }
  // Written under a name no reader takes for a rotated file.
  const std::string partial = path + ".gz-" + std::to_string(rotation) + ".tmp";
  ++compressing_;
  in_flight_[path].insert(rotation);
  jobs_.Submit([this, path, rotation, plain, partial, input]() -> std::function<void()> {
    std::string error = GzipFile(std::move(*input), plain, partial);
    return [this, path, rotation, partial, error = std::move(error)] { Compressed(path, rotation, partial, error); };
  });
}

void LogRotation::Compressed(const std::string& path, std::int64_t rotation, const std::string& partial,
                             const std::string& error) {
  --compressing_;
  in_flight_[path].erase(rotation);
  if (!error.empty()) {
    RemoveFile(partial);  // the plain file stays, whole
    errors_.push_back(error);
    return;
  }
  // The file has moved up once for every rotation since its own.
  const std::int64_t number = 1 + rotations_[path] - rotation;
  if (number > static_cast<std::int64_t>(settings_.keep)) {
    RemoveFile(partial);  // it has gone past the kept count meanwhile
    return;
  }
  const auto n = static_cast<unsigned>(number);
  if (std::string failed = RenameFile(partial, RotatedName(path, n, true)); !failed.empty()) {
    RemoveFile(partial);
    errors_.push_back(failed);
    return;
  }
  RemoveFile(RotatedName(path, n, false));
}

void LogRotation::Fail(const std::string& path, std::string error) {
  retry_at_[path] = Clock::now() + kRetryAfter;
  errors_.push_back("Cannot rotate \"" + path + "\": " + std::move(error));
}

}  // namespace hv
