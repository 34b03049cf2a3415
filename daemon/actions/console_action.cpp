// The console and standard output: both write to standard output, which the
// output batch holds like a file.
#include "daemon/actions/held_line_action.h"
#include "daemon/actions/kinds.h"
#include "platform/console.h"

namespace hv {

namespace {

class ConsoleAction final : public HeldLineAction {
 public:
  ConsoleAction(TSyslogConf& rule, THVSyslogDaemon& daemon)
      : HeldLineAction(rule, daemon, LineFormatName::kTraditional) {}

 private:
  FileStream* Stream(const MessageRecord&) override { return nullptr; }
  void WriteNow(FileStream*, std::string_view line) override { ConsoleWriteStdOut(line); }
};

}  // namespace

std::unique_ptr<Action> MakeConsoleAction(TSyslogConf& rule, THVSyslogDaemon& daemon) {
  return std::make_unique<ConsoleAction>(rule, daemon);
}

}  // namespace hv
