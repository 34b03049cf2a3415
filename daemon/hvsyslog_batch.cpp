// The daemon's file and standard-output lines per receive batch: held while
// the batch is handed over, written with one write per output at its end;
// the lines of per-message files are held by path across batches, within
// the bounds of HeldFileLines, until the receiver finds no more input.
// A held write that fails goes the way a failed single write goes: its
// rules are told (with the lines they lost) and their reports follow.
#include <algorithm>

#include "daemon/hvsyslog.h"
#include "platform/console.h"
#include "platform/errors.h"

namespace hv {

void THVSyslogDaemon::BeginOutputBatch() {
  batch_.Open();
  batch_clock_.emplace();
}

bool THVSyslogDaemon::CloseOutputBatch() {
  // The view's live streams: while more input waits, only those that
  // gathered enough for a large write; all of them once the input is dry.
  if (http_view_) http_view_->FlushStreams(!more_input_);
  if (!batch_.IsOpen()) return false;
  batch_clock_.reset();
  for (const auto& rule : Rules)
    if (rule->Output) rule->Output->Flush();
  batch_.Close([this](OutputBatch::Pending& pending) { WriteHeld(pending); });
  return true;
}

void THVSyslogDaemon::FlushOutputs() {
  if (!CloseOutputBatch() && held_files_.Empty()) return;
  WriteHeldFileLines();
  // The batch is closed: the reports of failed writes are written at once.
  SendPendingReports();
}

void THVSyslogDaemon::EndReceiveBatch(bool more_input) {
  more_input_ = more_input;
  EndOutputBatch();
}

void THVSyslogDaemon::EndOutputBatch() {
  // While the UDP receiver has more input waiting, the per-message files'
  // lines stay held until a bound is reached; everything else is written
  // as at the end of any batch.
  if (!more_input_ || held_files_.Due(HeldFileLines::Clock::now()))
    FlushOutputs();
  else if (CloseOutputBatch())
    SendPendingReports();
  // Every receive batch (a UDP batch, one TCP read) ends with the disk
  // queues synced, so that --queue-sync batch loses at most the last one.
  tcp_forwarding_->EndBatch();
  jetstream_->EndBatch();
}

void THVSyslogDaemon::WriteHeldFileLines() {
  held_files_.WriteOut([this](const HeldFileLines::FileLines& file) {
    std::string error;
    std::uint64_t lost = 0;
    try {
      // Opened only now, so a flush opens each file once however many
      // lines it brings.
      WriteLogLines(FileCache().Get(std::string(file.path), file.fixed_folder_length), file.bytes);
    } catch (const EFileWriteError& e) {
      error = e.what();
      lost = e.LostLines();
    } catch (const std::exception& e) {
      error = e.what();  // not opened: every line is lost
      lost = file.line_rules.size();
    }
    RecordHeldOutcome(file.line_rules, error, lost);
  });
}

OpenFileCache& THVSyslogDaemon::FileCache() {
  if (!file_cache_) {
    file_cache_ = std::make_unique<OpenFileCache>(
        [this](const std::string& path, std::size_t fixed_folder_length) {
          return OpenMessageLogFile(path, fixed_folder_length);
        },
        [this](const FileStream& stream) {
          // A file leaves the cache only after its held lines are written;
          // the rest of the batch is held again.
          if (!batch_.Holds(&stream)) return;
          FlushOutputs();
          BeginOutputBatch();
        });
  }
  file_cache_->SetCapacity(Settings.max_open_files);
  return *file_cache_;
}

void THVSyslogDaemon::WriteLogLines(FileStream& stream, std::string_view lines) {
  rotation_.BeforeWrite(stream, lines.size());
  stream.SeekEnd();
  stream.WriteAll(lines);
}

void THVSyslogDaemon::WriteHeld(OutputBatch::Pending& held) {
  std::uint64_t lost = 0;
  std::string error;
  try {
    if (held.stream == nullptr) {
      ConsoleWriteStdOut(held.bytes);
    } else {
      WriteLogLines(*held.stream, held.bytes);
    }
  } catch (const EFileWriteError& e) {
    error = e.what();
    lost = e.LostLines();
  } catch (const std::exception& e) {
    error = e.what();
    lost = held.line_rules.size();
  }
  RecordHeldOutcome(held.line_rules, error, lost);
}

void THVSyslogDaemon::RecordHeldOutcome(const std::vector<TSyslogConf*>& rules, const std::string& error,
                                        std::uint64_t lost) {
  // Each line that went in counts as written for its rule.
  lost = std::min<std::uint64_t>(lost, rules.size());
  for (auto it = rules.begin(); it != rules.end() - static_cast<std::ptrdiff_t>(lost); ++it)
    if (*it != nullptr) ++(*it)->Counts.written;
  if (error.empty()) {
    for (TSyslogConf* rule : rules)
      if (rule != nullptr && rule->Health.Failing()) ActionSucceeded(*rule);
    return;
  }
  // The lines lost are the last ones of the write. Every rule among them
  // fails with its own count; a rule whose lines all went in succeeded.
  const auto first_lost = rules.end() - static_cast<std::ptrdiff_t>(lost);
  for (auto it = rules.begin(); it != rules.end(); ++it) {
    TSyslogConf* rule = *it;
    if (rule == nullptr || std::find(rules.begin(), it, rule) != it) continue;  // once per rule
    const auto own_lost = static_cast<std::uint64_t>(std::count(first_lost, rules.end(), rule));
    if (own_lost > 0)
      ActionFailed(*rule, error, own_lost);
    else if (rule->Health.Failing())
      ActionSucceeded(*rule);
  }
}

}  // namespace hv
