// What the test process runner does the same way on every system.
#include "support/process.h"

#include <regex>
#include <thread>

namespace hv::test {

int Child::WaitExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exited_ && std::chrono::steady_clock::now() < deadline) Pump(20);
  // Collects what arrived last, and gives a zero timeout one look at the process. A result of -1
  // can also mean an end without an exit code; Running() tells the two apart.
  Pump(0);
  return exited_ ? exit_code_ : -1;
}

bool Child::Running() {
  Pump(0);
  return !exited_;
}

const std::string& Child::Out() {
  Pump(0);
  return out_;
}

const std::string& Child::Err() {
  Pump(0);
  return err_;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look, for a condition that came true during the final sleep or a timeout of zero.
  return condition();
}

std::uint16_t ListeningPort(const std::string& out, const std::string& kind) {
  std::smatch m;
  // The line end is part of the pattern so that a number read only in part, such as "51" of "514",
  // does not count as the port.
  if (!std::regex_search(out, m, std::regex(" Listening " + kind + "port ([0-9]+)\r?\n"))) return 0;
  return static_cast<std::uint16_t>(std::stoi(m[1]));
}

}  // namespace hv::test
