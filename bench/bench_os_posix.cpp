// Linux form of the benchmark's system services: sendmmsg, sched_setaffinity,
// fork/exec and /proc.
#include "bench/bench_os.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bench/bench_core.h"

namespace hv::bench {

namespace {

// Sends prepared datagrams in batches, starts and watches the program that receives them, and
// reads what a run cost from /proc. Failed system calls mostly become exceptions made here from
// errno, while figures that can vanish with a process come back as empty optionals. Before a run
// AwaitProbe shows that the child receives and logs, and afterwards AwaitSettledFile waits for its
// log to stop growing. ChildProcess learns of the child's end only through Running, on which Wait,
// Stop and both waits rely. Core, network and timer settings act on the caller and should come
// before it starts threads or children.
std::runtime_error SystemError(const std::string& what, int code) {
  return std::runtime_error(what + ": " + std::to_string(code) + " (" + std::strerror(code) + ")");
}

}  // namespace

DatagramSender::DatagramSender(const std::string& ip, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // Only a numeric address passes; names are not looked up.
  if (inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) throw std::runtime_error("bad address " + ip);
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw SystemError("socket", errno);
  // Connected, so that the kernel looks the route up once and not per datagram.
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // errno is saved because close may overwrite it. The descriptor is closed by hand because the
    // destructor does not run for an object whose constructor throws.
    int code = errno;
    close(fd_);
    throw SystemError("connect to " + ip + ":" + std::to_string(port), code);
  }
}

DatagramSender::~DatagramSender() {
  if (fd_ >= 0) close(fd_);
}

std::size_t DatagramSender::Send(const char* data, std::size_t size, std::size_t count) {
  // One buffer holds count headers followed by count iovecs. It stays with the object, so later
  // calls with no larger count allocate nothing.
  scratch_.resize(count * (sizeof(mmsghdr) + sizeof(iovec)));
  auto* headers = reinterpret_cast<mmsghdr*>(scratch_.data());
  auto* vectors = reinterpret_cast<iovec*>(scratch_.data() + count * sizeof(mmsghdr));
  for (std::size_t i = 0; i < count; ++i) {
    vectors[i].iov_base = const_cast<char*>(data + i * size);
    vectors[i].iov_len = size;
    // Clears what an earlier call left in the buffer. The destination name stays null because the
    // socket is connected.
    headers[i] = mmsghdr{};
    headers[i].msg_hdr.msg_iov = &vectors[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
  std::size_t done = 0;
  std::size_t refused = 0;
  // sendmmsg may take only part of the batch, and Linux caps a call at 1024 messages, so 3000
  // datagrams need at least three calls. done counts sent and refused ones alike and marks where
  // the next call starts.
  while (done < count) {
    int sent = sendmmsg(fd_, headers + done, static_cast<unsigned>(count - done), 0);
    if (sent > 0) {
      done += static_cast<std::size_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      // Nothing was sent in this case, so the same batch is tried again.
      continue;
    } else if (sent < 0 && errno == ECONNREFUSED) {
      // An earlier datagram met a closed port; this one was not sent.
      ++refused;
      // Moves past the refused datagram. Without this the loop would send it again although it is
      // already counted as refused.
      ++done;
    } else {
      throw SystemError("sendmmsg", errno);
    }
  }
  return refused;
}

void PinToCore(int core) {
  // A cpu_set_t only has room for numbers below CPU_SETSIZE. A number in that range that the
  // machine lacks is caught by sched_setaffinity instead.
  if (core < 0 || core >= CPU_SETSIZE) throw std::runtime_error("no core " + std::to_string(core));
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  // The 0 means the calling thread. Threads and children it creates afterwards inherit the core,
  // but threads already running keep theirs.
  if (sched_setaffinity(0, sizeof set, &set) != 0) throw SystemError("pin to core " + std::to_string(core), errno);
}

int CoreCount() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure; 1 keeps the result usable as a count.
  return n > 0 ? static_cast<int>(n) : 1;
}

// The slack is in nanoseconds. It is 1 and not 0 because 0 would bring back the default.
void UseFineTimers() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

long ClockTicksPerSecond() { return sysconf(_SC_CLK_TCK); }

long DefaultReceiveBufferBytes() {
  std::optional<std::string> text = ReadText("/proc/sys/net/core/rmem_default");
  return text ? std::atol(text->c_str()) : 0;
}

std::optional<std::string> ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // Reads to the end instead of asking for the size first, since /proc files report a size of 0.
  // An empty file gives an empty text, not an empty optional.
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> FindProgram(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The system folders come last, so a program found on PATH wins.
  path += ":/usr/sbin:/sbin";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string folder = path.substr(start, end - start);
    start = end + 1;
    // An empty entry is skipped, not taken as the current folder: "/a::/b" looks in /a, /b,
    // /usr/sbin and /sbin.
    if (folder.empty()) continue;
    std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::string OwnFolder() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  // readlink writes no terminating null, so the length it returned sets the end of the path.
  std::string path(buffer, static_cast<std::size_t>(n));
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string MakeTempFolder(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
  // mkdtemp replaces the six X in place, so pattern holds the real name afterwards. An empty
  // TMPDIR counts as unset.
  if (mkdtemp(pattern.data()) == nullptr) throw SystemError("mkdtemp " + pattern, errno);
  return pattern;
}

void EnterPrivateNetwork() {
  // Sockets opened before this call stay in the old network, so the one for the ioctl calls below
  // has to be created after it.
  if (unshare(CLONE_NEWNET) != 0) throw SystemError("unshare(CLONE_NEWNET)", errno);
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw SystemError("socket", errno);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  int result = ioctl(fd, SIOCGIFFLAGS, &request);
  if (result == 0) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    result = ioctl(fd, SIOCSIFFLAGS, &request);
  }
  // Saved before close, which may change errno.
  int code = errno;
  close(fd);
  if (result != 0) throw SystemError("bring up the loopback interface", code);
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing here brings a full disk to light as an exception; left to the destructor, the error
  // would go unnoticed. A file that could not be opened fails this test too.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

KernelSetting::KernelSetting(const std::string& path) : path_(path) {
  // Opened for reading and writing at once, so missing rights show here and not in the middle of a
  // run.
  fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) throw SystemError("open " + path, errno);
}

KernelSetting::~KernelSetting() { close(fd_); }

std::string KernelSetting::Read() const {
  char buffer[256];
  // Reads at offset 0 without moving the file position, so Read and Write can be called repeatedly
  // and in any order. A failed read gives an empty text.
  ssize_t n = pread(fd_, buffer, sizeof buffer - 1, 0);
  std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

void KernelSetting::Write(const std::string& value) {
  const std::string text = value + "\n";
  // The value goes out in a single write at offset 0; a short write counts as a failure.
  if (pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    throw SystemError("write " + path_, errno);
  }
}

std::optional<double> ProcessCpuSeconds(int pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(folder.c_str());
  if (tasks == nullptr) return std::nullopt;
  double seconds = 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    // The first field is the time spent on a core, in nanoseconds.
    std::optional<std::string> text = ReadText(folder + "/" + entry->d_name + "/schedstat");
    // A thread that ended after it was listed has no readable file and adds nothing. strtoull
    // stops at the first blank, so "2500000000 1000 40" adds 2.5 seconds.
    if (text) seconds += static_cast<double>(std::strtoull(text->c_str(), nullptr, 10)) * 1e-9;
  }
  closedir(tasks);
  return seconds;
}

// kill returns once the signal is sent, which can be before the process has stopped; IsStopped
// tells when it has.
void PauseProcess(int pid) { kill(pid, SIGSTOP); }

void ResumeProcess(int pid) { kill(pid, SIGCONT); }

bool IsStopped(int pid) {
  std::optional<std::string> text = ReadText("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return false;
  std::size_t close_paren = text->rfind(')');
  // The state letter stands two characters after the last parenthesis, as in "12 (a) b) T 1",
  // because the command name may hold parentheses of its own. A process that is gone counts as not
  // stopped.
  return close_paren != std::string::npos && close_paren + 2 < text->size() && (*text)[close_paren + 2] == 'T';
}

double WallClockSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string LocalTimeText(std::time_t second) {
  std::tm local{};
  localtime_r(&second, &local);
  // tm_mon counts from 0, while TimeText expects 1 to 12.
  return DatagramMaker::TimeText(local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::optional<FileInfo> StatFile(const std::string& path) {
  struct stat st {};
  // Any failure of stat gives nothing, not just a missing file.
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  FileInfo info;
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.modified = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
  return info;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                           const std::string& output_file, int core, int nice, int fifo) {
  // Everything the child needs is made before fork: it only calls
  // async-signal-safe functions afterwards.
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of all, so all must not change from here until execv.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  cpu_set_t set;
  CPU_ZERO(&set);
  if (core >= 0) {
    // Checked before the fork so that the caller gets an exception; in the child only an exit code
    // could report it.
    if (core >= CPU_SETSIZE) throw std::runtime_error("no core " + std::to_string(core));
    CPU_SET(core, &set);
  }
  // Opened by the parent, so a relative path counts from the parent's folder and not from cwd.
  int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw SystemError("open " + output_file, errno);
  pid_ = fork();
  if (pid_ < 0) {
    int code = errno;
    close(out);
    throw SystemError("fork", code);
  }
  // The death signal set below is tied to the thread that forked, so that thread has to live as
  // long as the child is needed.
  if (pid_ == 0) {
    // A benchmark that dies must not leave a daemon on the port behind it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The copies made by dup2 do not inherit close-on-exec: descriptors 1 and 2 stay open in the
    // new program while out itself is closed.
    dup2(out, 1);
    dup2(out, 2);
    int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, 0);
    // Code 126 stands for a folder that cannot be entered. As this comes before execv, a relative
    // program path is looked up from cwd.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (core >= 0 && sched_setaffinity(0, sizeof set, &set) != 0) _exit(125);
    if (nice != 0 && setpriority(PRIO_PROCESS, 0, nice) != 0) _exit(124);
    sched_param param{};
    param.sched_priority = fifo;
    if (fifo > 0 && sched_setscheduler(0, SCHED_FIFO, &param) != 0) _exit(124);
    execv(program.c_str(), argv.data());
    // Reached only when execv failed. write and _exit are used because printf and exit could put
    // out the parent's buffered text a second time and run its exit handlers.
    static const char kText[] = "cannot run the program\n";
    ssize_t ignored = write(2, kText, sizeof kText - 1);
    (void)ignored;
    _exit(127);
  }
  close(out);
}

// Can block for some seconds while Stop waits for a child that does not end.
ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Running() {
  // Once the child has been reaped, its pid may go to another process, so it must not be waited
  // for or signalled again.
  if (exited_ || pid_ <= 0) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    exited_ = true;
    // A child ended by a signal has no exit code and gets -1.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }
  return true;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The child is checked before the clock, so one that has already ended yields its code even with
  // a timeout of 0.
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return exit_code_;
}

void ChildProcess::Stop() {
  // Also reaps a child that has already ended. Until it is reaped its pid cannot be reused, so the
  // signals below reach this child and no other.
  if (!Running()) return;
  kill(pid_, SIGTERM);
  if (Wait(std::chrono::seconds(2))) return;
  // A child halted by PauseProcess does not act on SIGTERM until it is resumed, but SIGKILL ends
  // it even then. The wait that follows reaps it.
  kill(pid_, SIGKILL);
  Wait(std::chrono::seconds(5));
}

std::string TailOfFile(const std::string& path, std::size_t max_chars) {
  std::string text = ReadText(path).value_or("");
  // The dots come on top of max_chars: ten characters with a limit of 4 give "..." and the last
  // four.
  if (text.size() > max_chars) text = "..." + text.substr(text.size() - max_chars);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::optional<std::uint64_t> UdpReceiveBufferDrops() {
  auto text = ReadText("/proc/net/snmp");
  // The counter is a running total, so the drops of one run are the difference between two
  // readings.
  return text ? UdpCounterFromSnmp(*text, "RcvbufErrors") : std::nullopt;
}

std::optional<long> StatusKilobytes(int pid, const char* name) {
  auto text = ReadText("/proc/" + std::to_string(pid) + "/status");
  return text ? KilobytesFromStatus(*text, name) : std::nullopt;
}

std::string LoadAverages(int count) {
  const std::string load = ReadText("/proc/loadavg").value_or("?");
  std::size_t end = 0;
  // Each step finds the blank after one more figure. For "0.52 0.61 0.70" and a count of 2, end
  // goes to 4 and then 9, which leaves "0.52 0.61". When no blank is left, as with "?", the whole
  // text is returned.
  for (int i = 0; i < count && end != std::string::npos; ++i) end = load.find(' ', i == 0 ? 0 : end + 1);
  return load.substr(0, end);
}

bool AwaitProbe(ChildProcess& child, std::uint16_t port, const std::string& log, std::chrono::milliseconds timeout) {
  DatagramSender probe("127.0.0.1", port);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (int n = 1; std::chrono::steady_clock::now() < deadline && child.Running(); ++n) {
    // Holds no "seq=", so SequenceOf passes over probe lines when the same log is checked later.
    const std::string text = "<13>Jan  1 00:00:00 benchhost bench: probe " + std::to_string(n);
    // The count of refused datagrams is dropped on purpose: until the child has bound its port,
    // refusals are expected and must not end the wait.
    probe.Send(text.data(), text.size(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The probe's text alone: a line format may write the tag apart from it.
    if (ReadText(log).value_or("").find("probe ") != std::string::npos) return true;
  }
  return false;
}

void AwaitSettledFile(ChildProcess& child, const std::string& path, std::chrono::milliseconds settle,
                      std::chrono::milliseconds poll, std::chrono::milliseconds limit) {
  std::uint64_t size = 0;
  auto last_growth = std::chrono::steady_clock::now();
  const auto deadline = last_growth + limit;
  while (std::chrono::steady_clock::now() < deadline && child.Running()) {
    std::this_thread::sleep_for(poll);
    // A missing file counts as size 0, so a log that never appears settles like one that stays
    // empty.
    const std::uint64_t now_size = StatFile(path).value_or(FileInfo{}).size;
    // Any change of size, even a shrinking one, starts the quiet time anew. With a settle of 300
    // ms and a poll of 100 ms, at least three quiet looks follow the last change.
    if (now_size != size) {
      size = now_size;
      last_growth = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - last_growth >= settle) {
      break;
    }
  }
}

void RemoveRunFolder(const std::string& folder, bool keep) {
  if (keep) {
    std::printf("   (kept %s)\n", folder.c_str());
  } else {
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the run.
    std::filesystem::remove_all(folder, ignored);
  }
}

std::string HttpGet(std::uint16_t port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: bench\r\n\r\n";
    if (::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
      char buffer[16384];
      // The request does not ask the server to close, so this blocks for as long as the server
      // keeps the connection open. The reply holds the status line and headers as well as the
      // body, and a receive error ends it with what had come so far.
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return reply;
}

HttpStreamClient::HttpStreamClient(std::uint16_t port, const std::string& path) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: bench\r\nAccept: text/event-stream\r\n\r\n";
  // Failure raises no exception; it leaves fd_ at -1, which Connected reports and the other
  // methods check.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::send(fd_, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
    ::close(fd_);
    fd_ = -1;
  }
}

HttpStreamClient::~HttpStreamClient() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t HttpStreamClient::Read(char* buffer, std::size_t size) {
  if (fd_ < 0) return 0;
  const ssize_t n = ::recv(fd_, buffer, size, 0);
  // An error looks the same as the end of the stream. The first bytes read are the response
  // headers, and an event may be split between two reads.
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void HttpStreamClient::Shutdown() {
  // shutdown wakes a waiting recv but keeps the descriptor, so its number cannot be reused while
  // the other thread is still in Read. The destructor closes it, so that thread must have finished
  // by then.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace hv::bench
