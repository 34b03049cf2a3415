// Holding the lines of a receive batch per output.
#include "daemon/output_batch.h"

namespace hv {

std::string& OutputBatch::HoldInto(FileStream* stream, TSyslogConf* rule) {
  // A batch writes to few outputs: a linear look-up beats any map here.
  Pending* found = nullptr;
  for (std::size_t i = 0; i < used_; ++i) {
    if (pending_[i].stream == stream) {
      found = &pending_[i];
      break;
    }
  }
  if (found == nullptr) {
    if (used_ == pending_.size()) pending_.emplace_back();
    found = &pending_[used_++];
    found->stream = stream;
  }
  found->line_rules.push_back(rule);
  return found->bytes;
}

bool OutputBatch::Holds(const FileStream* stream) const {
  for (std::size_t i = 0; i < used_; ++i)
    if (pending_[i].stream == stream) return true;
  return false;
}

}  // namespace hv
