// POSIX form of the test process runner.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace hv::test {

namespace {

using Clock = std::chrono::steady_clock;

int Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& cwd, int* in_fd,
          int* out_fd, int* err_fd) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The copies on 0, 1 and 2 remain. If the child kept in[1], it would hold its own input open
    // and never read an end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit leaves without running the exit handlers or flushing
    // the stdio buffers copied from the test process.
    _exit(127);
  }
  // While the parent held a write end, read could never return 0 and Drain would never see the end
  // of the output.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  *in_fd = in[1];
  *out_fd = out[0];
  *err_fd = err[0];
  // Lets the read loop in Drain stop with -1 on an empty pipe instead of blocking there.
  fcntl(*out_fd, F_SETFL, O_NONBLOCK);
  fcntl(*err_fd, F_SETFL, O_NONBLOCK);
  return pid;
}

// Reads what is available on the descriptors; false once both reached EOF.
bool Drain(int& out_fd, int& err_fd, std::string& out, std::string& err, int timeout_ms) {
  // poll skips negative descriptors, so a stream that has already ended does not disturb the wait
  // for the other.
  pollfd p[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  if (out_fd < 0 && err_fd < 0) return false;
  poll(p, 2, timeout_ms);
  char buf[65536];
  int* fds[2] = {&out_fd, &err_fd};
  std::string* sinks[2] = {&out, &err};
  for (int i = 0; i < 2; ++i) {
    if (*fds[i] < 0) continue;
    for (;;) {
      ssize_t n = read(*fds[i], buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) {
        // The descriptor is the caller's own variable: -1 there marks the stream as ended and
        // prevents a second close.
        close(*fds[i]);
        *fds[i] = -1;
      }
      break;
    }
  }
  return out_fd >= 0 || err_fd >= 0;
}

// A program that calls exit(3) gives 3; one ended by a signal has no exit code and gives -1.
int DecodeStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

RunResult Run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  int in_fd, out_fd, err_fd;
  pid_t pid = Spawn(program, args, options.cwd, &in_fd, &out_fd, &err_fd);
  // Writing to a program that has already closed its input then fails with an error instead of
  // ending the test process.
  signal(SIGPIPE, SIG_IGN);
  if (!options.stdin_text.empty()) {
    ssize_t ignored = write(in_fd, options.stdin_text.data(), options.stdin_text.size());
    (void)ignored;
  }
  close(in_fd);
  RunResult result;
  auto deadline = Clock::now() + options.timeout;
  // The loop ends when both streams are closed, not when the process exits. Each wait lasts at
  // most 50 ms, so the deadline is checked even while the program is silent.
  while (Drain(out_fd, err_fd, result.out, result.err, 50)) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  int status = 0;
  // Also reaps a killed program, whose status then decodes to -1.
  waitpid(pid, &status, 0);
  result.exit_code = DecodeStatus(status);
  return result;
}

struct Child::Pipes {
  int out_fd = -1;
  int err_fd = -1;
};

Child::Child(const std::string& program, const std::vector<std::string>& args, const std::string& cwd)
    : pipes_(std::make_unique<Pipes>()) {
  int in_fd;
  pid_ = Spawn(program, args, cwd, &in_fd, &pipes_->out_fd, &pipes_->err_fd);
  // The program reads an end of file at once, as no input is ever fed to it.
  close(in_fd);
}

Child::~Child() {
  Stop();
  if (pipes_->out_fd >= 0) close(pipes_->out_fd);
  if (pipes_->err_fd >= 0) close(pipes_->err_fd);
}

void Child::Pump(int timeout_ms) {
  Drain(pipes_->out_fd, pipes_->err_fd, out_, err_, timeout_ms);
  // A process can be reaped only once, so its status is not asked for again after `exited_` is
  // set.
  if (!exited_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      exit_code_ = DecodeStatus(status);
    }
  }
}

bool Child::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    Pump(20);
    if (out_.find(text) != std::string::npos) return true;
    // An exit alone is not enough to give up: text may still be in the pipe until `out_fd` reaches
    // its end.
    if ((exited_ && pipes_->out_fd < 0) || Clock::now() > deadline) return false;
  }
}

void Child::Stop() {
  if (pid_ <= 0 || exited_) return;
  kill(pid_, SIGTERM);
  // -1 alone is ambiguous, since a program ended by SIGTERM also gives it; only `exited_` shows
  // whether SIGKILL is still needed.
  if (WaitExit(std::chrono::seconds(3)) == -1 && !exited_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
  }
}

}  // namespace hv::test
