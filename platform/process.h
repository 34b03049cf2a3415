// Facts about the running process.
#pragma once

#include <string>

namespace hv {

int CurrentProcessId();

// Full path of the running program's file; empty when the system cannot tell.
std::string OwnProgramPath();

}  // namespace hv
