// The operating-system services of the throughput benchmark: batched UDP
// sending, core pinning, child processes and their CPU and memory figures,
// and the waits of a run (the first logged probe, a log file that settled).
// Only a Linux form exists; the benchmark reads /proc.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::bench {

// A UDP socket that sends to one IPv4 address, many datagrams per call.
class DatagramSender {
 public:
  // Throws std::runtime_error naming the address when it cannot.
  DatagramSender(const std::string& ip, std::uint16_t port);
  ~DatagramSender();
  DatagramSender(const DatagramSender&) = delete;
  DatagramSender& operator=(const DatagramSender&) = delete;

  // Sends every datagram (count of them, each `size` bytes, back to back in
  // `data`). Returns how many the system refused because nothing listened
  // at the target; other errors throw.
  std::size_t Send(const char* data, std::size_t size, std::size_t count);

 private:
  int fd_ = -1;
  std::vector<char> scratch_;  // the system's batch descriptors
};

// The bytes of one HTTP/1.1 GET of `path` from 127.0.0.1:port, read until
// the server closes; empty when it cannot connect.
std::string HttpGet(std::uint16_t port, const std::string& path);

// A client of a Server-Sent Events stream at 127.0.0.1:port: sends the GET
// at construction, then Read takes what has come (as a browser's
// EventSource does) until the server closes or Shutdown is called.
class HttpStreamClient {
 public:
  HttpStreamClient(std::uint16_t port, const std::string& path);
  ~HttpStreamClient();
  HttpStreamClient(const HttpStreamClient&) = delete;
  HttpStreamClient& operator=(const HttpStreamClient&) = delete;
  bool Connected() const { return fd_ >= 0; }
  // Blocks for the next bytes; 0 when the stream has ended.
  std::size_t Read(char* buffer, std::size_t size);
  // Ends a Read that waits (from another thread).
  void Shutdown();

 private:
  int fd_ = -1;
};

// Binds the calling process (and the threads it starts later) to one core.
// Throws std::runtime_error when the core does not exist.
void PinToCore(int core);
int CoreCount();
// Lets timed sleeps wake close to their deadline (the default slack is 50 us).
void UseFineTimers();
long ClockTicksPerSecond();
// The system's default receive buffer of a socket in bytes; 0 when unknown.
long DefaultReceiveBufferBytes();
// Whole file as text; nothing when it cannot be read.
std::optional<std::string> ReadText(const std::string& path);
// The first executable of that name on PATH or in /usr/sbin and /sbin.
std::optional<std::string> FindProgram(const std::string& name);
// The folder of the running program.
std::string OwnFolder();
// A new empty folder below the system's temporary folder.
std::string MakeTempFolder(const std::string& prefix);

// Moves the calling process into a network namespace of its own whose only
// interface is the loopback one, up: port 514 there is nobody else's.
// Throws std::runtime_error when it cannot (it needs root).
void EnterPrivateNetwork();
// Writes a whole small file; throws naming it.
void WriteText(const std::string& path, const std::string& text);

// A /proc/sys setting, opened at construction: writes reach the setting of
// the network the process was in then, also after EnterPrivateNetwork.
class KernelSetting {
 public:
  // Throws std::runtime_error naming the path when it cannot be opened.
  explicit KernelSetting(const std::string& path);
  ~KernelSetting();
  KernelSetting(const KernelSetting&) = delete;
  KernelSetting& operator=(const KernelSetting&) = delete;
  std::string Read() const;              // without the line end
  void Write(const std::string& value);  // throws naming the path

 private:
  std::string path_;
  int fd_ = -1;
};
// CPU seconds of every thread of a process, to the nanosecond
// (/proc/PID/task/*/schedstat); nothing when the process is gone.
std::optional<double> ProcessCpuSeconds(int pid);
// SIGSTOP / SIGCONT, and whether the process has stopped.
void PauseProcess(int pid);
void ResumeProcess(int pid);
bool IsStopped(int pid);
// Seconds since the epoch, the clock of file modification times.
double WallClockSeconds();
// The RFC 3164 time text ("Mmm dd hh:mm:ss") of that second in local time.
std::string LocalTimeText(std::time_t second);

struct FileInfo {
  std::uint64_t size = 0;
  double modified = 0;  // seconds since the epoch, to the nanosecond
};
// Nothing when the file does not exist.
std::optional<FileInfo> StatFile(const std::string& path);

// A program started in a folder of its own, its standard output and error
// going to one file, optionally pinned to one core and run at another nice
// value or with a real-time priority (fifo > 0: SCHED_FIFO at that level).
// It ends with code 124 when the priority cannot be set (both need root),
// 125 when the core cannot be taken, 127 when the program cannot be run.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
               const std::string& output_file, int core = -1, int nice = 0, int fifo = 0);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int Pid() const { return pid_; }
  bool Running();
  // Waits for the end; the exit code, or nothing on timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // SIGTERM, then SIGKILL when it has not ended in two seconds.
  void Stop();

 private:
  int pid_ = -1;
  bool exited_ = false;
  int exit_code_ = -1;
};

// The end of a file's text, at most max_chars of it, without its last line
// ends: what a failed program said, for an error message.
std::string TailOfFile(const std::string& path, std::size_t max_chars);
// Datagrams the system dropped at a full receive buffer, on the whole machine
// (RcvbufErrors of /proc/net/snmp).
std::optional<std::uint64_t> UdpReceiveBufferDrops();
// A "Name:   1234 kB" field of /proc/PID/status, in kB.
std::optional<long> StatusKilobytes(int pid, const char* name);
// The first `count` load averages of /proc/loadavg ("0.52 0.61"), or "?".
std::string LoadAverages(int count);

// Sends numbered probes to 127.0.0.1:port every 50 ms until one shows in the
// log file (the receiver has bound its socket and opened its file), the child
// ends or the time is up; true when one showed. Each probe differs, or
// hvsyslogd would drop it as a repeat.
bool AwaitProbe(ChildProcess& child, std::uint16_t port, const std::string& log, std::chrono::milliseconds timeout);
// Returns once the file has not grown for `settle` (looked at every `poll`),
// the child has ended, or `limit` has passed.
void AwaitSettledFile(ChildProcess& child, const std::string& path, std::chrono::milliseconds settle,
                      std::chrono::milliseconds poll, std::chrono::milliseconds limit);
// Removes a run's folder, or with keep says on standard output where it stays.
void RemoveRunFolder(const std::string& folder, bool keep);

}  // namespace hv::bench
