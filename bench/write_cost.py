#!/usr/bin/env python3
"""The cost of the writes alone, as the per-host drain makes them.

Appends COUNT lines of 71 bytes (the drain's lines) to FILES files, all
open, taken in turn (one write per line: what a receive batch does when
each of its lines goes to another file), and the same lines to one file in
writes of 64 lines (a receive batch into one file). Prints microseconds per
line of each and the load average.

usage: python3 bench/write_cost.py [FOLDER [FILES [COUNT]]]   (defaults: a new
folder in /tmp, 10000 files, 300000 lines)
"""
import os, resource, shutil, sys, tempfile, time

base = sys.argv[1] if len(sys.argv) > 1 else tempfile.gettempdir()
files = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
count = int(sys.argv[3]) if len(sys.argv) > 3 else 300000
_, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
line = b"Dec 17 21:00:00 127.1.0.1 bench: seq 000000000 padding-padding-padding\n"
d = tempfile.mkdtemp(prefix="hv_writecost", dir=base)
flags = os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_CLOEXEC
try:
    fds = [os.open("%s/%d.log" % (d, i), flags, 0o640) for i in range(files)]
    t = time.perf_counter()
    for n in range(count):
        os.write(fds[n % files], line)
    spread = time.perf_counter() - t
    # Python's own cost of a call, to take away: a write of nothing.
    t = time.perf_counter()
    for n in range(count):
        os.write(fds[n % files], b"")
    call = time.perf_counter() - t
    for fd in fds: os.close(fd)
    one = os.open(d + "/all.log", flags, 0o640)
    t = time.perf_counter()
    for n in range(count // 64):
        os.write(one, line * 64)
    batched = time.perf_counter() - t
    os.close(one)
finally:
    shutil.rmtree(d)
print("load %s; %d lines of %d bytes" % (open("/proc/loadavg").read().split()[0], count, len(line)))
print("  one write per line, %d files: %.2f us/line (an empty write: %.2f us)" % (files, spread / count * 1e6, call / count * 1e6))
print("  64 lines per write, one file:  %.2f us/line" % (batched / (count // 64 * 64) * 1e6))
