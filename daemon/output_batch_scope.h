// One output batch for the messages handled during a scope: the frames of
// one TCP read, the messages that waited for their sender's name.
#pragma once

#include "daemon/hvsyslog.h"

namespace hv {

// Opens a batch and writes it at the end of the scope; inside a batch that
// is open already (a receive batch) it joins that one and leaves it open.
class OutputBatchScope {
 public:
  explicit OutputBatchScope(THVSyslogDaemon& daemon) : daemon_(daemon), own_(!daemon.InOutputBatch()) {
    if (own_) daemon_.BeginOutputBatch();
  }
  ~OutputBatchScope() {
    if (own_) daemon_.EndOutputBatch();  // never raises
  }
  OutputBatchScope(const OutputBatchScope&) = delete;
  OutputBatchScope& operator=(const OutputBatchScope&) = delete;

 private:
  THVSyslogDaemon& daemon_;
  bool own_;
};

}  // namespace hv
