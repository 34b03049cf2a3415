// Facts about the system a test runs on, for the few tests that depend on it.
#pragma once

#include <string>

namespace hv::test {

// Wine's version when the test runs under Wine; empty on Windows itself and
// on every other system.
std::string WineVersion();

// A UTF-8 text as the system's ANSI calls give it back: in the ANSI code page
// on Windows, unchanged elsewhere (texts there are UTF-8 bytes).
std::string SystemAnsiText(const std::string& utf8);

// Sets or removes a variable of this process's environment, which the
// programs it starts inherit.
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

}  // namespace hv::test
