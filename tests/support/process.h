// Runs the real programs for end-to-end tests: a one-shot run with its exit
// code and output, or a long-running daemon whose output is read as it comes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hv::test {

struct RunResult {
  int exit_code = -1;  // -1 when killed or timed out
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string cwd;         // empty: the test's own
  std::string stdin_text;  // fed and then closed
  std::chrono::milliseconds timeout = std::chrono::seconds(20);
};

RunResult Run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// A program that keeps running until Stop or destruction (on POSIX SIGTERM,
// then SIGKILL; on Windows the process is terminated).
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args, const std::string& cwd = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits until standard output holds the text; false on timeout or exit.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for the program to end by itself; its exit code, or -1 on timeout.
  int WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Stop();
  bool Running();
  int Pid() const { return pid_; }
  // Output read so far (reads what is pending first).
  const std::string& Out();
  const std::string& Err();

 private:
  struct Pipes;  // the system's handles of the process and its output
  void Pump(int timeout_ms);
  std::unique_ptr<Pipes> pipes_;
  int pid_ = -1;
  int exit_code_ = -1;
  bool exited_ = false;
  std::string out_;
  std::string err_;
};

// Polls a condition until it holds or the time runs out.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The port of the daemon's line " Listening port N" (kind "") or
// " Listening TCP port N" (kind "TCP ") in its output; 0 when there is none.
std::uint16_t ListeningPort(const std::string& out, const std::string& kind = "");

}  // namespace hv::test
