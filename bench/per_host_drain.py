#!/usr/bin/env python3
"""Drain of per-sender files against one file, in the same run.

hvsyslogd is started with one rule, stopped (SIGSTOP), datagrams from
SENDERS source addresses (127.0.x.y) are queued into its socket, and it is
continued and timed until every line is in its files: first with "*.* FILE",
then with "*.* FOLDER/%FROMHOST-IP%.log" and --max-open-files MAXOPEN.
Reports lines/s, write calls (/proc/PID/io syscw), the most descriptors
open and the peak RSS. The queue holds what the socket's receive buffer
takes (net.core.rmem_default); at most COUNT lines are awaited.

usage (root, in a private network):
  unshare -n sh -c 'ip link set lo up && python3 bench/per_host_drain.py HVSYSLOGD SENDERS COUNT MAXOPEN'
"""
import os, socket, subprocess, sys, time, signal, tempfile, re
exe, senders, count, maxopen = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
def run(per_host):
    d = tempfile.mkdtemp(prefix="hv_perhost")
    rule = d + "/remote/%FROMHOST-IP%.log" if per_host else d + "/all.log"
    open(d + "/syslog.conf", "w").write("*.*\t" + rule + "\n")
    p = subprocess.Popen([exe, "--udp", "127.0.0.1:0", "-r", "--max-open-files", maxopen, "-f", d + "/syslog.conf"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=d, text=True)
    port = None
    while port is None:
        m = re.search(r"Listening port (\d+)", p.stdout.readline())
        if m: port = int(m.group(1))
    time.sleep(0.3)
    os.kill(p.pid, signal.SIGSTOP)
    socks = []
    for i in range(senders):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.%d.%d" % (1 + i // 250, 1 + i % 250), 0))
        socks.append(s)
    for n in range(count):
        socks[n % senders].sendto(b"<13>Dec 17 21:00:00 h bench: seq %09d padding-padding-padding" % n, ("127.0.0.1", port))
    io0 = dict(l.split(": ") for l in open("/proc/%d/io" % p.pid).read().splitlines())
    t0 = time.time()
    os.kill(p.pid, signal.SIGCONT)
    def lines():
        total = 0
        for root, _, files in os.walk(d):
            for f in files:
                if f.endswith(".log"):
                    with open(os.path.join(root, f), "rb") as fh: total += fh.read().count(b"bench: seq")
        return total
    # Done when every line is in, or nothing was added for a second (the
    # socket's buffer held fewer than COUNT).
    fds, seen, still = 0, -1, 0
    while still < 20 and time.time() - t0 < 120:
        fds = max(fds, len(os.listdir("/proc/%d/fd" % p.pid)))
        now = lines()
        if now >= count: break
        still = still + 1 if now == seen else 0
        seen = now
        time.sleep(0.05)
    # the drain ends at the last file's modification
    last = max(os.path.getmtime(os.path.join(r, f)) for r, _, fs in os.walk(d) for f in fs if f.endswith(".log"))
    io1 = dict(l.split(": ") for l in open("/proc/%d/io" % p.pid).read().splitlines())
    rss = [l for l in open("/proc/%d/status" % p.pid) if l.startswith("VmHWM")][0].split()[1]
    got = lines()
    p.terminate(); p.wait()
    subprocess.run(["rm", "-rf", d])
    return dict(lines=got, seconds=round(last - t0, 3), rate=round(got / max(last - t0, 1e-6)),
                writes=int(io1["syscw"]) - int(io0["syscw"]), max_fds=fds, rss_kb=int(rss))
one = run(False)
per = run(True)
print("one file :", one)
print("per host :", per)
print("ratio per-host/one-file: %.2f" % (per["rate"] / one["rate"]))
