// The letter test of the daemon's path test: ASCII letters only, whatever
// the code page.
#pragma once

namespace hv {

// True exactly for A-Z and a-z.
bool IsAlpha(unsigned char byte);

}  // namespace hv
