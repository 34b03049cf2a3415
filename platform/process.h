// Facts about the running process.
#pragma once

#include <string>
#include <vector>

namespace hv {

int CurrentProcessId();

// Full path of the running program's file; empty when the system cannot tell.
std::string OwnProgramPath();

// The program's command line as UTF-8 texts, the program's name first. On
// Windows it is read in UTF-16 from the system (main's argv holds the ANSI
// code page's lossy form); elsewhere argv's bytes are taken as they are.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace hv
