// Test helper: prints the product name and version read from its own file,
// or exercises one console helper, chosen by the first argument.
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "util/Utils.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode.empty()) {
      const std::string self = hv::OwnProgramPath();
      hv::ConsoleWriteStdOut(hv::FileProductName(self) + "\n" + hv::FileProductVersion(self) + "\n");
    } else if (mode == "stderr" && argc > 2) {
      hv::WriteStdErr(argv[2]);
    } else if (mode == "beep") {
      hv::MessageBeep();
    } else if (mode == "closed-stdout") {
      std::fclose(stdout);  // closes the descriptor under it as well
      hv::ConsoleWriteStdOut("lost\n");
    } else if (mode == "closed-stderr") {
      std::fclose(stderr);
      hv::WriteStdErr("lost");
    } else {
      return 2;
    }
  } catch (const hv::EInOutError& e) {
    // With standard error closed the exit code alone tells of the error.
    if (mode == "closed-stderr") return 4;
    std::fputs((std::string("EInOutError: ") + e.what() + "\n").c_str(), stderr);
    return 3;
  }
  return 0;
}
