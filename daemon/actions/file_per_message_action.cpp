// Log files named by the message ("/var/log/remote/%HOSTNAME%.log"): the
// path is rendered for each message into a reused buffer. Inside a batch
// the line is held by that path (HeldFileLines), and the file is looked up
// in the daemon's open files (OpenFileCache) only when the held lines are
// written; outside one it is looked up and written at once.
#include "daemon/actions/held_line_action.h"
#include "daemon/actions/kinds.h"
#include "daemon/hvsyslog.h"

namespace hv {

namespace {

class FilePerMessageAction final : public HeldLineAction {
 public:
  using HeldLineAction::HeldLineAction;

  // HUP and the rotation watch close the files; each opens again by its
  // path with its next line, so a renamed or removed file gets a new one.
  std::string Reopen() override {
    daemon_.FileCache().CloseAll();
    return {};
  }
  bool NeedsReopen() const override { return daemon_.FileCache().AnyMoved(); }

 private:
  void Hold(const MessageRecord& record) override {
    rule_.FilePath.Render(record, path_);
    HeldFileLines& held = daemon_.HeldFiles();
    const std::size_t start = held.Arena().size();
    AppendLine(held.Arena(), record);
    held.Add(path_, rule_.FilePath.FixedFolderLength(), &rule_, start);
  }
  FileStream* Stream(const MessageRecord& record) override {
    daemon_.WriteHeldFileLines();  // lines held for the file come first
    rule_.FilePath.Render(record, path_);
    return &daemon_.FileCache().Get(path_, rule_.FilePath.FixedFolderLength());
  }
  void WriteNow(FileStream* stream, std::string_view line) override {
    daemon_.WriteLogLines(*stream, line);
  }

  std::string path_;  // the rendered path, reused
};

}  // namespace

std::unique_ptr<Action> MakeFilePerMessageAction(TSyslogConf& rule, THVSyslogDaemon& daemon) {
  return std::make_unique<FilePerMessageAction>(rule, daemon, daemon.Settings.file_format);
}

}  // namespace hv
