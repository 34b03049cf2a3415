// Process-wide signal settings of the programs.
#pragma once

namespace hv {

// A write to a closed pipe or socket fails with an error instead of ending
// the process, so a console reader that went away cannot kill the daemon.
void IgnoreBrokenPipeSignal();

}  // namespace hv
