#!/usr/bin/env python3
"""hv_soak: hvsyslogd under a steady load for minutes, rotated and told to
reopen its files all the while, in figures.

Starts the built hvsyslogd with a UDP and a TCP listener on free ports of the
loopback and one file rule, then for --minutes (default 10):

  - sends numbered messages at a steady pace: --udp-rate datagrams a second
    and --tcp-rate messages a second spread over --tcp-connections
    connections (octet counting);
  - sends SIGHUP every --hup seconds (default 10);
  - renames the log file every --rename seconds (default 30), as logrotate
    does without copytruncate; the daemon notices the move and opens the
    file again by its name.

At the end it waits until the files stop growing, stops the daemon in order
and reads every file it wrote. It prints, per transport, the messages sent,
written (distinct), duplicated and missing, and the daemon's RSS at the
start of the load, at the end and at its peak. TCP must lose nothing;
datagrams may be lost by the kernel under load (its drop counter is shown).

Run as root in a private network:
  unshare -n sh -c 'ip link set lo up && python3 bench/soak.py --build build/plain'
  unshare -n sh -c 'ip link set lo up && python3 bench/soak.py --build build/plain --minutes 1'
Nothing here is a test: it prints figures.
"""

import argparse
import collections
import glob
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time


def rss_kb(pid, field="VmRSS:"):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field):
                return int(line.split()[1])
    return 0


def udp_drops():
    """Datagrams the kernel dropped for full receive buffers (all sockets)."""
    try:
        with open("/proc/net/snmp") as f:
            rows = [line.split() for line in f if line.startswith("Udp:")]
        names, values = rows[0], rows[1]
        return int(values[names.index("RcvbufErrors")])
    except (OSError, ValueError, IndexError):
        return 0


class Daemon:
    def __init__(self, build, folder):
        self.log = os.path.join(folder, "soak.log")
        with open(os.path.join(folder, "syslog.conf"), "w") as f:
            f.write("*.*\t%s\n" % self.log)
        self.process = subprocess.Popen(
            [os.path.join(build, "daemon", "hvsyslogd"), "--udp", "127.0.0.1:0", "--tcp", "127.0.0.1:0"],
            cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.udp_port = self.tcp_port = None
        deadline = time.time() + 30
        while (self.udp_port is None or self.tcp_port is None) and time.time() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            m = re.search(r" Listening port (\d+)", line)
            if m:
                self.udp_port = int(m.group(1))
            m = re.search(r" Listening TCP port (\d+)", line)
            if m:
                self.tcp_port = int(m.group(1))
        if self.udp_port is None or self.tcp_port is None:
            self.process.kill()
            sys.exit("hv_soak: the daemon did not say its ports")
        threading.Thread(target=self.process.stdout.read, daemon=True).start()

    def files(self):
        return sorted(glob.glob(self.log + "*"))

    def size(self):
        total = 0
        for name in self.files():
            try:
                total += os.path.getsize(name)
            except FileNotFoundError:
                pass
        return total

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return None


class Pacer:
    """Calls send(n) so that `rate` items a second go out on average."""

    def __init__(self, rate):
        self.rate = rate
        self.start = time.monotonic()
        self.done = 0

    def due(self):
        return int((time.monotonic() - self.start) * self.rate) - self.done


def udp_sender(port, rate, stop, sent):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    pacer = Pacer(rate)
    seq = 0
    while not stop.is_set():
        n = pacer.due()
        for _ in range(n):
            s.sendto(b"<13>soak: udp %d" % seq, ("127.0.0.1", port))
            seq += 1
        pacer.done += n
        time.sleep(0.005)
    sent["udp"] = seq


def tcp_sender(port, index, rate, stop, sent):
    s = socket.create_connection(("127.0.0.1", port))
    pacer = Pacer(rate)
    seq = 0
    while not stop.is_set():
        n = pacer.due()
        if n > 0:
            frames = []
            for _ in range(n):
                body = b"<13>soak: tcp %d %d" % (index, seq)
                frames.append(b"%d %s" % (len(body), body))
                seq += 1
            s.sendall(b"".join(frames))
            pacer.done += n
        time.sleep(0.005)
    s.close()
    sent["tcp%d" % index] = seq


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/plain")
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--udp-rate", type=int, default=2000)
    parser.add_argument("--tcp-rate", type=int, default=2000)
    parser.add_argument("--tcp-connections", type=int, default=4)
    parser.add_argument("--hup", type=float, default=10)
    parser.add_argument("--rename", type=float, default=30)
    parser.add_argument("--keep", action="store_true", help="keep the log files and print their folder")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="hv_soak.")
    daemon = Daemon(os.path.abspath(args.build), folder)
    drops_before = udp_drops()
    rss_start = rss_kb(daemon.process.pid)
    stop = threading.Event()
    sent = {}
    threads = [threading.Thread(target=udp_sender, args=(daemon.udp_port, args.udp_rate, stop, sent))]
    per_connection = max(1, args.tcp_rate // args.tcp_connections)
    for i in range(args.tcp_connections):
        threads.append(threading.Thread(target=tcp_sender, args=(daemon.tcp_port, i, per_connection, stop, sent)))
    for t in threads:
        t.start()

    began = time.monotonic()
    end = began + args.minutes * 60
    next_hup, next_rename = began + args.hup, began + args.rename
    hups = renames = 0
    while time.monotonic() < end:
        now = time.monotonic()
        if now >= next_hup:
            daemon.process.send_signal(signal.SIGHUP)
            hups += 1
            next_hup += args.hup
        if now >= next_rename:
            renames += 1
            os.rename(daemon.log, "%s.%04d" % (daemon.log, renames))
            next_rename += args.rename
        time.sleep(0.05)
    stop.set()
    for t in threads:
        t.join()

    # Wait until the files stop growing, then read them.
    last, quiet = -1, 0
    while quiet < 3:
        size = daemon.size()
        quiet = quiet + 1 if size == last else 0
        last = size
        time.sleep(1)
    rss_end = rss_kb(daemon.process.pid)
    rss_peak = rss_kb(daemon.process.pid, "VmHWM:")
    code = daemon.stop()

    seen = collections.Counter()
    pattern = re.compile(rb"soak: (udp \d+|tcp \d+ \d+)$")
    for name in daemon.files():
        with open(name, "rb") as f:
            for line in f:
                m = pattern.search(line.rstrip(b"\n"))
                if m:
                    seen[m.group(1)] += 1

    def figures(keys, label, total):
        written = sum(1 for k in keys if seen[k] > 0)
        duplicated = sum(seen[k] - 1 for k in keys if seen[k] > 1)
        print("%-4s sent %9d  written %9d  duplicated %6d  missing %7d" %
              (label, total, written, duplicated, total - written))

    print("hv_soak: %.1f min, %d HUPs, %d renames, %d files, daemon exit %s" %
          (args.minutes, hups, renames, len(daemon.files()), code))
    udp_total = sent.get("udp", 0)
    figures([b"udp %d" % i for i in range(udp_total)], "udp", udp_total)
    tcp_keys, tcp_total = [], 0
    for i in range(args.tcp_connections):
        n = sent.get("tcp%d" % i, 0)
        tcp_total += n
        tcp_keys.extend(b"tcp %d %d" % (i, j) for j in range(n))
    figures(tcp_keys, "tcp", tcp_total)
    print("udp datagrams dropped by the kernel (RcvbufErrors): %d" % (udp_drops() - drops_before))
    print("RSS: start %.1f MB, end %.1f MB, peak %.1f MB" % (rss_start / 1024, rss_end / 1024, rss_peak / 1024))
    if args.keep:
        print("files kept in %s" % folder)
    else:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
