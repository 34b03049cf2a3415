// Log files. Rules of one load that name the same file share its stream,
// opened and owned by the first of them (the rule's Stream and OwnedStream);
// only the owner reopens it after a rotation.
#include "daemon/actions/held_line_action.h"
#include "daemon/actions/kinds.h"
#include "daemon/hvsyslog.h"

namespace hv {

namespace {

class FileAction final : public HeldLineAction {
 public:
  FileAction(TSyslogConf& rule, THVSyslogDaemon& daemon)
      : HeldLineAction(rule, daemon, daemon.Settings.file_format) {}

  std::string Reopen() override {
    FileStream* stream = rule_.OwnedStream.get();
    if (stream == nullptr) return {};
    const std::string path = stream->Path();
    stream->Close();  // first: the fresh open locks the file, which this handle still would
    try {
      stream->Adopt(daemon_.OpenLogFile(path));
      reopen_failed_ = false;
      return {};
    } catch (const std::exception& e) {
      const bool reported = reopen_failed_;
      reopen_failed_ = true;
      return reported ? std::string() : std::string(e.what());
    }
  }

  bool NeedsReopen() const override {
    const FileStream* stream = rule_.OwnedStream.get();
    return stream != nullptr && (reopen_failed_ || !stream->PathNamesOpenFile());
  }

 private:
  FileStream* Stream(const MessageRecord&) override { return rule_.Stream; }
  void WriteNow(FileStream* stream, std::string_view line) override {
    daemon_.WriteLogLines(*stream, line);
  }

  bool reopen_failed_ = false;
};

}  // namespace

std::unique_ptr<Action> MakeFileAction(TSyslogConf& rule, THVSyslogDaemon& daemon) {
  if (!rule.FilePath.Error().empty()) return nullptr;  // reported when the rule was read
  if (rule.FilePath.HasProperties()) return MakeFilePerMessageAction(rule, daemon);
  return std::make_unique<FileAction>(rule, daemon);
}

}  // namespace hv
