// Facts about the system on POSIX systems: no Wine, texts as they are.
#include "support/system.h"

#include <stdlib.h>

namespace hv::test {

std::string WineVersion() { return {}; }

std::string SystemAnsiText(const std::string& utf8) { return utf8; }

void SetEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void UnsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace hv::test
