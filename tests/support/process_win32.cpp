// Windows form of the test process runner: CreateProcess with pipes for the
// standard streams, read without waiting while the program runs.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdexcept>
#include <thread>
#include <utility>

#include "support/process.h"

namespace hv::test {

namespace {

using Clock = std::chrono::steady_clock;

// A handle that closes itself.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Close(); }
  Handle(Handle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  void Close() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

std::wstring Widen(const std::string& utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

// One argument as the C run-time's command-line parser reads it back.
std::string Quote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"')
      out.append(backslashes * 2 + 1, '\\');
    else
      out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

// The program's full name: a path that begins with "/" names the current
// drive's root, which the new process must not have to guess.
std::string FullPath(const std::string& program) {
  char buffer[MAX_PATH * 4];
  const DWORD n = GetFullPathNameA(program.c_str(), sizeof buffer, buffer, nullptr);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : program;
}

// Moves what a pipe holds now to the end of `sink`, without waiting. False
// once the pipe is closed at the other end. The output is never waited for
// after the program ended: a process it started (Wine starts its desktop
// process for a beep) may keep the pipe open for ever.
bool DrainPipe(HANDLE pipe, std::string& sink) {
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    char buffer[65536];
    DWORD n = 0;
    if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &n, nullptr)) return false;
    sink.append(buffer, n);
  }
}

struct Spawned {
  Handle process;
  Handle out;
  Handle err;
  DWORD pid = 0;
};

// A child gets its three pipe ends and no other handle of ours: sockets are
// inheritable by default, and one passed on would outlive the test in any
// process the child starts.
class InheritOnly {
 public:
  explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size) ||
        !UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      throw std::runtime_error("cannot limit the handles a child inherits");
  }
  ~InheritOnly() { DeleteProcThreadAttributeList(list_); }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Starts the program with pipes for its standard streams. Its standard input
// gets `input` and is closed at once; the pipe is made large enough to take
// all of it without waiting.
Spawned Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::string& input) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle in_read, in_write, out_read, out_write, err_read, err_write;
  const DWORD input_size = static_cast<DWORD>(input.size() < 4096 ? 4096 : input.size() + 4096);
  if (!CreatePipe(in_read.out(), in_write.out(), &inherit, input_size) ||
      !CreatePipe(out_read.out(), out_write.out(), &inherit, 1 << 20) ||
      !CreatePipe(err_read.out(), err_write.out(), &inherit, 1 << 20))
    throw std::runtime_error("CreatePipe failed");
  for (HANDLE own : {in_write.get(), out_read.get(), err_read.get()}) SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
  DWORD written = 0;
  if (!input.empty()) WriteFile(in_write.get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  in_write.Close();

  const std::string application = FullPath(program);
  std::string command_line = Quote(application);
  for (const std::string& a : args) command_line += " " + Quote(a);
  const InheritOnly inherited({in_read.get(), out_write.get(), err_write.get()});
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in_read.get();
  startup.StartupInfo.hStdOutput = out_write.get();
  startup.StartupInfo.hStdError = err_write.get();
  startup.lpAttributeList = inherited.get();
  PROCESS_INFORMATION info{};
  // The arguments and the folder are UTF-8: the wide call hands them on as
  // they are, whatever the ANSI code page.
  std::wstring wide_command_line = Widen(command_line);
  const std::wstring wide_cwd = Widen(cwd);
  if (!CreateProcessW(Widen(application).c_str(), wide_command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                      cwd.empty() ? nullptr : wide_cwd.c_str(), &startup.StartupInfo, &info))
    throw std::runtime_error("CreateProcess " + application + " failed: error " + std::to_string(GetLastError()));
  CloseHandle(info.hThread);
  Spawned s;
  *s.process.out() = info.hProcess;
  s.pid = info.dwProcessId;
  std::swap(*s.out.out(), *out_read.out());
  std::swap(*s.err.out(), *err_read.out());
  return s;  // the child's ends close here: only the child holds them now
}

int ExitCodeOf(HANDLE process) {
  DWORD code = 0;
  return GetExitCodeProcess(process, &code) ? static_cast<int>(code) : -1;
}

}  // namespace

RunResult Run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  Spawned s = Spawn(program, args, options.cwd, options.stdin_text);
  RunResult result;
  const auto deadline = Clock::now() + options.timeout;
  for (;;) {
    DrainPipe(s.out.get(), result.out);
    DrainPipe(s.err.get(), result.err);
    if (WaitForSingleObject(s.process.get(), 20) == WAIT_OBJECT_0) {
      result.exit_code = ExitCodeOf(s.process.get());
      break;
    }
    if (Clock::now() > deadline) {
      TerminateProcess(s.process.get(), 1);
      WaitForSingleObject(s.process.get(), INFINITE);
      break;
    }
  }
  // What the program wrote before it ended is in the pipes now.
  DrainPipe(s.out.get(), result.out);
  DrainPipe(s.err.get(), result.err);
  return result;
}

struct Child::Pipes {
  Spawned spawned;
};

Child::Child(const std::string& program, const std::vector<std::string>& args, const std::string& cwd)
    : pipes_(std::make_unique<Pipes>(Pipes{Spawn(program, args, cwd, {})})) {
  pid_ = static_cast<int>(pipes_->spawned.pid);
}

Child::~Child() { Stop(); }

void Child::Pump(int timeout_ms) {
  Spawned& s = pipes_->spawned;
  if (!exited_ && WaitForSingleObject(s.process.get(), static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0) {
    exited_ = true;
    exit_code_ = ExitCodeOf(s.process.get());
  } else if (exited_ && timeout_ms > 0) {
    Sleep(static_cast<DWORD>(timeout_ms));
  }
  DrainPipe(s.out.get(), out_);
  DrainPipe(s.err.get(), err_);
}

bool Child::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    Pump(20);
    if (out_.find(text) != std::string::npos) return true;
    if (exited_ || Clock::now() > deadline) return false;  // an ended program's output is all read
  }
}

void Child::Stop() {
  if (!pipes_ || exited_) return;
  Spawned& s = pipes_->spawned;
  DrainPipe(s.out.get(), out_);
  DrainPipe(s.err.get(), err_);
  TerminateProcess(s.process.get(), 1);
  WaitForSingleObject(s.process.get(), INFINITE);
  exited_ = true;
  exit_code_ = -1;  // killed, as a signal ends it on POSIX
  DrainPipe(s.out.get(), out_);
  DrainPipe(s.err.get(), err_);
}

}  // namespace hv::test
