// What one rule did with the messages it selected: plain counts on the
// loop's thread, read on request (/metrics, /api/stats, the stats line).
#pragma once

#include <cstdint>

namespace hv {

struct RuleCounts {
  std::uint64_t matched = 0;  // messages its selector and filter took
  std::uint64_t written = 0;  // messages its action carried out (held lines once written)
  std::uint64_t failed = 0;   // failures of its action
  std::uint64_t lost = 0;     // messages those failures lost
};

}  // namespace hv
