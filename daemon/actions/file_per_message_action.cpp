// Log files named by the message ("/var/log/remote/%HOSTNAME%.log"): the
// path is rendered for each message into a reused buffer and looked up in
// the daemon's open files (OpenFileCache); lines are held in the output
// batch like those of any log file.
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
  FileStream* Stream(const MessageRecord& record) override {
    rule_.FilePath.Render(record, path_);
    return &daemon_.FileCache().Get(path_, rule_.FilePath.FixedFolderLength());
  }
  void WriteNow(FileStream* stream, std::string_view line) override {
    stream->SeekEnd();
    stream->WriteAll(line);
  }

  std::string path_;  // the rendered path, reused
};

}  // namespace

std::unique_ptr<Action> MakeFilePerMessageAction(TSyslogConf& rule, THVSyslogDaemon& daemon) {
  return std::make_unique<FilePerMessageAction>(rule, daemon, daemon.Settings.file_format);
}

}  // namespace hv
