// The lines that one receive batch gives each output, held until the batch
// ends and then written with one write per output: a file (or standard
// output) meets a burst as a few large writes instead of one per line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

class FileStream;
class TSyslogConf;

class OutputBatch {
 public:
  // The held lines of one output, whole and in arrival order.
  struct Pending {
    FileStream* stream = nullptr;  // null: standard output
    std::string bytes;
    // The rule of each held line, in order: a write that fails loses the
    // last lines, and each rule is told how many of them were its own. Null
    // for a line that no rule wrote.
    std::vector<TSyslogConf*> line_rules;
  };

  bool IsOpen() const { return open_; }
  // From now on Hold keeps lines until Close.
  void Open() { open_ = true; }
  // Keeps one line (with its line end) for the output; only while open.
  // Two rules on one file share its buffer, so their lines keep their order.
  void Hold(FileStream* stream, TSyslogConf* rule, std::string_view line) { HoldInto(stream, rule).append(line); }
  // The same, for a line that the caller appends whole (with its line end)
  // to the buffer returned, before anything else is held.
  std::string& HoldInto(FileStream* stream, TSyslogConf* rule);
  // Whether the batch holds lines for the file.
  bool Holds(const FileStream* stream) const;
  // Closes the batch and hands every output that holds lines to write(Pending&),
  // in the order the outputs were first written in this batch. The batch is
  // closed before the first write, so that what the writes cause (a report of
  // a failure) is written at once instead of being held.
  template <class Write>
  void Close(Write&& write) {
    open_ = false;
    const std::size_t used = used_;
    used_ = 0;
    for (std::size_t i = 0; i < used; ++i) {
      Pending& p = pending_[i];
      write(p);
      p.bytes.clear();  // keeps its storage for the next batch
      p.line_rules.clear();
    }
  }

 private:
  bool open_ = false;
  std::vector<Pending> pending_;  // the first used_ are this batch's
  std::size_t used_ = 0;
};

}  // namespace hv
