// Writing lines to a log file so that a full disk never glues two lines
// together: what a failed write leaves behind is ended before the next line.
#include <algorithm>

#include "platform/errors.h"
#include "platform/files.h"

namespace hv {

namespace {

// The line end of the line that holds bytes[at]: CR LF when that line ends
// with it, else LF (also for a last line without any end).
std::string_view LineEndOf(std::string_view bytes, std::size_t at) {
  const std::size_t lf = bytes.find('\n', at);
  if (lf == std::string_view::npos || lf == at) return "\n";
  return bytes[lf - 1] == '\r' ? std::string_view("\r\n") : std::string_view("\n");
}

// The lines that start at or after bytes[from], counting one without an end.
std::uint64_t LinesFrom(std::string_view bytes, std::size_t from) {
  if (from >= bytes.size()) return 0;
  const std::string_view rest = bytes.substr(from);
  const auto ends = static_cast<std::uint64_t>(std::count(rest.begin(), rest.end(), '\n'));
  return ends + (rest.back() == '\n' ? 0 : 1);
}

}  // namespace

void FileStream::WriteAll(std::string_view bytes) {
  int error = 0;
  // A line cut short by an earlier failure gets its end first; until that
  // end is written nothing else is, so no line is ever continued.
  while (!pending_end_.empty()) {
    const long long n = WriteSome(pending_end_, error);
    if (n < 0) throw EFileWriteError(WriteErrorText(error), error, LinesFrom(bytes, 0));
    pending_end_.erase(0, static_cast<std::size_t>(n));
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const long long n = WriteSome(bytes.substr(written), error);
    if (n < 0) break;
    written += static_cast<std::size_t>(n);
  }
  if (written == bytes.size()) return;
  // The write stopped inside the bytes. When it stopped inside a line, the
  // start of that line is in the file: remember the end it still needs.
  std::size_t first_lost = written;
  if (written > 0 && bytes[written - 1] != '\n') {
    if (bytes[written] == '\n') {
      pending_end_.assign(1, '\n');  // the line is whole but for its LF
      first_lost = written + 1;
    } else {
      pending_end_ = std::string(LineEndOf(bytes, written));
      const std::size_t start = bytes.rfind('\n', written - 1);
      first_lost = start == std::string_view::npos ? 0 : start + 1;
    }
  }
  throw EFileWriteError(WriteErrorText(error), error, LinesFrom(bytes, first_lost));
}

}  // namespace hv
