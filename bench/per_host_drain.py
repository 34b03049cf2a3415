#!/usr/bin/env python3
"""Drain of per-sender files against one file and against rsyslog, same run.

Each receiver is started on a UDP port, stopped (SIGSTOP), COUNT datagrams
from SENDERS source addresses (127.1.y.z, taken in turn, so that each
receive batch meets as many files as it has lines) are queued into its
socket, and it is continued and timed until its files stop growing:

  one file   hvsyslogd, "*.* FOLDER/all.log"
  per host   hvsyslogd, "*.* FOLDER/remote/%FROMHOST-IP%.log", --max-open-files N
  rsyslog    rsyslogd (when installed), omfile with dynaFile
             "FOLDER/remote/%FROMHOST-IP%.log" and dynaFileCacheSize N

for each N given. The receiver's socket buffer is raised for the run from
outside (pidfd_getfd and SO_RCVBUFFORCE on the receiver's own socket), so
the whole queue fits and no system setting changes. Reports lines/s (to the
last file's modification), write calls and bytes (/proc/PID/io), the most
descriptors open, the peak RSS and the load average at the start.

usage (root, in a private network):
  unshare -n sh -c 'ip link set lo up && python3 bench/per_host_drain.py HVSYSLOGD [SENDERS [COUNT [N ...]]]'
  (defaults: 10000 senders, 300000 datagrams, N = 1000 and 10000)
It also times, in a folder of its own, what any per-sender writer must ask
of the system beyond one file: creating and locking SENDERS files (open,
fstat, flock, as the daemon opens a log file) and writing each its lines
in one write. That floor, added to the one file's drain, bounds the ratio
per host / one file from above.
With HV_NO_RSYSLOG=1 set, rsyslog is left out. With HV_PERF=PREFIX set, each hvsyslogd per-host drain is recorded by
"perf record -g" into PREFIX.N.data (look with "perf report -i").
"""
import ctypes, os, re, resource, shutil, signal, socket, subprocess, sys, tempfile, time

exe = os.path.abspath(sys.argv[1])
senders = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
count = int(sys.argv[3]) if len(sys.argv) > 3 else 300000
caches = [int(n) for n in sys.argv[4:]] or [1000, 10000]
RSYSLOGD = shutil.which("rsyslogd") or ("/usr/sbin/rsyslogd" if os.path.exists("/usr/sbin/rsyslogd") else None)
if os.environ.get("HV_NO_RSYSLOG"): RSYSLOGD = None
QUEUE_BYTES = 1 << 30

# Room for every sender's socket here and for N open files in the receivers.
_, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

libc = ctypes.CDLL(None, use_errno=True)
SYS_pidfd_open, SYS_pidfd_getfd = 434, 438
SO_RCVBUFFORCE = 33


def raise_receive_buffer(pid, port):
    """Sets the receive buffer of the process's UDP socket on the port."""
    pidfd = libc.syscall(SYS_pidfd_open, pid, 0)
    if pidfd < 0: raise OSError(ctypes.get_errno(), "pidfd_open")
    try:
        for name in os.listdir("/proc/%d/fd" % pid):
            try:
                if not os.readlink("/proc/%d/fd/%s" % (pid, name)).startswith("socket:"): continue
            except OSError:
                continue
            fd = libc.syscall(SYS_pidfd_getfd, pidfd, int(name), 0)
            if fd < 0: continue
            s = socket.socket(fileno=fd)
            try:
                if s.type == socket.SOCK_DGRAM and s.family == socket.AF_INET and s.getsockname()[1] == port:
                    s.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, QUEUE_BYTES)
                    return
            finally:
                s.close()
    finally:
        os.close(pidfd)
    raise RuntimeError("no UDP socket on port %d in process %d" % (port, pid))


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def io_counts(pid):
    return {k: int(v) for k, v in (l.split(": ") for l in open("/proc/%d/io" % pid).read().splitlines())}


def start_hvsyslogd(d, rule, cache):
    open(d + "/syslog.conf", "w").write("*.*\t" + rule + "\n")
    p = subprocess.Popen([exe, "--udp", "127.0.0.1:0", "-r", "--max-open-files", str(cache), "-f", d + "/syslog.conf"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=d, text=True)
    while True:
        m = re.search(r"Listening port (\d+)", p.stdout.readline())
        if m: return p, int(m.group(1))


def start_rsyslogd(d, cache):
    port = free_port()
    open(d + "/rsyslog.conf", "w").write(
        'global(workDirectory="%s")\n'
        'module(load="imudp")\n'
        'input(type="imudp" address="127.0.0.1" port="%d")\n'
        'template(name="dyn" type="string" string="%s/remote/%%FROMHOST-IP%%.log")\n'
        'action(type="omfile" dynaFile="dyn" dynaFileCacheSize="%d")\n' % (d, port, d, cache))
    p = subprocess.Popen([RSYSLOGD, "-n", "-f", d + "/rsyslog.conf", "-i", d + "/rsyslogd.pid"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=d)
    # Ready when a probe line reaches its file.
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for _ in range(200):
        probe.sendto(b"<13>Dec 17 21:00:00 h probe: up", ("127.0.0.1", port))
        time.sleep(0.05)
        if os.path.exists(d + "/remote/127.0.0.1.log"): break
    probe.close()
    return p, port


def log_files(d):
    return [os.path.join(r, f) for r, _, fs in os.walk(d) for f in fs if f.endswith(".log")]


def run(kind, cache):
    d = tempfile.mkdtemp(prefix="hv_perhost")
    if kind == "rsyslog":
        p, port = start_rsyslogd(d, cache)
    else:
        p, port = start_hvsyslogd(d, d + "/remote/%FROMHOST-IP%.log" if kind == "per host" else d + "/all.log", cache)
    time.sleep(0.3)
    raise_receive_buffer(p.pid, port)
    os.kill(p.pid, signal.SIGSTOP)
    socks = []
    for i in range(senders):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.1.%d.%d" % (i // 250, 1 + i % 250), 0))
        socks.append(s)
    for n in range(count):
        socks[n % senders].sendto(b"<13>Dec 17 21:00:00 h bench: seq %09d padding-padding-padding" % n, ("127.0.0.1", port))
    for s in socks: s.close()
    load = open("/proc/loadavg").read().split()[0]
    io0 = io_counts(p.pid)
    t0 = time.time()
    perf = None
    if kind == "per host" and os.environ.get("HV_PERF"):
        perf = subprocess.Popen(["perf", "record", "-q", "-g", "-o", "%s.%d.data" % (os.environ["HV_PERF"], cache),
                                 "-p", str(p.pid)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
    os.kill(p.pid, signal.SIGCONT)
    # Done when nothing was written for a second: looking at the files
    # while they fill would take the receiver's CPU.
    fds, last_bytes, still, polls = 0, -1, 0, 0
    while still < 10 and time.time() - t0 < 300:
        time.sleep(0.1)
        polls += 1
        if polls % 5 == 1: fds = max(fds, len(os.listdir("/proc/%d/fd" % p.pid)))
        written = io_counts(p.pid)["wchar"]
        still = still + 1 if written == last_bytes else 0
        last_bytes = written
    io1 = io_counts(p.pid)
    if perf:
        perf.send_signal(signal.SIGINT)
        perf.wait()
    rss = [l for l in open("/proc/%d/status" % p.pid) if l.startswith("VmHWM")][0].split()[1]
    files = log_files(d)
    last = max(os.path.getmtime(f) for f in files)
    got = 0
    for f in files:
        with open(f, "rb") as fh: got += fh.read().count(b"bench: seq")
    p.terminate(); p.wait()
    shutil.rmtree(d)
    seconds = max(last - t0, 1e-6)
    return dict(lines=got, files=len(files), seconds=round(seconds, 3), rate=round(got / seconds),
                writes=io1["syscw"] - io0["syscw"], bytes=io1["wchar"] - io0["wchar"], max_fds=fds,
                rss_kb=int(rss), load=load)


def system_floor():
    """Seconds to create, lock and write every sender's file once."""
    import fcntl
    d = tempfile.mkdtemp(prefix="hv_floor")
    line = b"Dec 17 21:00:00 h bench: seq 000000000 padding-padding-padding\n"
    per_file = line * max(count // senders, 1)
    t0 = time.perf_counter()
    fds = []
    for i in range(senders):
        fd = os.open("%s/127.1.%d.%d.log" % (d, i // 250, 1 + i % 250),
                     os.O_RDWR | os.O_APPEND | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK, 0o640)
        os.fstat(fd)
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        fds.append(fd)
    opened = time.perf_counter()
    for fd in fds: os.write(fd, per_file)
    written = time.perf_counter()
    for fd in fds: os.close(fd)
    shutil.rmtree(d)
    return opened - t0, written - opened


print("%d senders, %d datagrams queued into a stopped receiver, then drained" % (senders, count))
one = run("one file", caches[0])
print("one file            :", one, flush=True)
opens, writes = system_floor()
print("floor               : %d files created and locked %.3f s, each written once %.3f s;"
      " at best per host / one file = %.2f" % (senders, opens, writes, one["seconds"] / (one["seconds"] + opens + writes)),
      flush=True)
for cache in caches:
    per = run("per host", cache)
    print("per host  N=%-6d  :" % cache, per, flush=True)
    print("  per host / one file: %.2f" % (per["rate"] / one["rate"]), flush=True)
    if RSYSLOGD:
        rs = run("rsyslog", cache)
        print("rsyslog   N=%-6d  :" % cache, rs, flush=True)
        print("  per host / rsyslog : %.2f" % (per["rate"] / max(rs["rate"], 1)), flush=True)
