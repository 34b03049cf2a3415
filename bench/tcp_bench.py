#!/usr/bin/env python3
"""hv_tcp: hvsyslogd taking many TCP connections, beside UDP, in figures.

Starts the built hvsyslogd with a UDP and a TCP listener on free ports of the
loopback and one file rule, then:

  tcp   --connections connections (default 100) at once, each sending
        --messages numbered messages (default 10 000) with octet counting;
        waits until the file holds them all, checks that every connection's
        messages are there exactly once and in order.
  udp   the same number of datagrams from hv_loadgen, as fast as it sends.

For each: lines/s (first send to last line in the file), CPU seconds of the
daemon per million lines, lines lost, and the daemon's peak RSS.

Run as root in a private network:
  unshare -n sh -c 'ip link set lo up && python3 bench/tcp_bench.py --build build/plain'
Nothing here is a test: it prints figures.
"""

import argparse
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

TICKS = os.sysconf("SC_CLK_TCK")


class Daemon:
    def __init__(self, build, folder):
        self.log = os.path.join(folder, "all.log")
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
            sys.exit("hv_tcp: the daemon did not say its ports")
        # Its further output is not needed; keep the pipe from filling.
        threading.Thread(target=self.process.stdout.read, daemon=True).start()

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.process.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS

    def peak_rss_mb(self):
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
        return 0.0

    def lines(self):
        try:
            with open(self.log, "rb") as f:
                return f.read().count(b"\n")
        except FileNotFoundError:
            return 0

    def wait_lines(self, count, quiet_seconds=3.0):
        """Waits until the file holds `count` lines or stops growing."""
        last, last_change = -1, time.time()
        while True:
            n = self.lines()
            if n >= count:
                return time.time()
            if n != last:
                last, last_change = n, time.time()
            elif time.time() - last_change > quiet_seconds:
                return last_change
            time.sleep(0.05)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)


def octet_counted(text):
    data = text.encode()
    return b"%d %s" % (len(data), data)


def send_connection(port, connection, messages, barrier, errors):
    payload = b"".join(
        octet_counted("<13>Dec 17 09:00:00 benchhost bench: c=%03d seq=%06d %s" % (connection, seq, "x" * 40))
        for seq in range(messages))
    try:
        with socket.create_connection(("127.0.0.1", port)) as s:
            barrier.wait()
            s.sendall(payload)
    except Exception as e:  # reported with the figures
        errors.append("connection %d: %s" % (connection, e))


def check_tcp(log, connections, messages):
    """Lost, repeated and out-of-order messages per connection."""
    seen = [[] for _ in range(connections)]
    pattern = re.compile(rb"bench: c=(\d+) seq=(\d+) ")
    with open(log, "rb") as f:
        for line in f:
            m = pattern.search(line)
            if m:
                seen[int(m.group(1))].append(int(m.group(2)))
    lost = repeated = disordered = 0
    for seqs in seen:
        lost += messages - len(set(seqs))
        repeated += len(seqs) - len(set(seqs))
        disordered += sum(1 for a, b in zip(seqs, seqs[1:]) if b <= a)
    return lost, repeated, disordered


def run_tcp(build, connections, messages):
    with tempfile.TemporaryDirectory(prefix="hv_tcp.") as folder:
        daemon = Daemon(build, folder)
        base = daemon.lines()
        barrier = threading.Barrier(connections + 1)
        errors = []
        threads = [threading.Thread(target=send_connection,
                                    args=(daemon.tcp_port, c, messages, barrier, errors))
                   for c in range(connections)]
        for t in threads:
            t.start()
        barrier.wait()  # every connection is open and its payload built
        cpu0, start = daemon.cpu_seconds(), time.time()
        for t in threads:
            t.join()
        end = daemon.wait_lines(base + connections * messages)
        cpu = daemon.cpu_seconds() - cpu0
        rss = daemon.peak_rss_mb()
        daemon.stop()
        lost, repeated, disordered = check_tcp(daemon.log, connections, messages)
        total = connections * messages
        return {"what": "TCP, %d connections x %d" % (connections, messages), "lines": total - lost,
                "seconds": end - start, "cpu": cpu, "lost": lost, "rss": rss,
                "note": "repeated %d, out of order %d%s" % (repeated, disordered,
                                                           "; " + "; ".join(errors) if errors else "")}


def run_udp(build, count):
    with tempfile.TemporaryDirectory(prefix="hv_tcp.") as folder:
        daemon = Daemon(build, folder)
        base = daemon.lines()
        cpu0, start = daemon.cpu_seconds(), time.time()
        subprocess.run([os.path.join(build, "bench", "hv_loadgen"), "--target", "127.0.0.1:%d" % daemon.udp_port,
                        "--count", str(count), "--rate", "0"], check=True, stdout=subprocess.DEVNULL)
        end = daemon.wait_lines(base + count)
        cpu = daemon.cpu_seconds() - cpu0
        rss = daemon.peak_rss_mb()
        daemon.stop()
        lines = daemon.lines() - base
        # The orderly end adds its own line.
        lines = min(lines, count)
        return {"what": "UDP, hv_loadgen as fast as it sends", "lines": lines, "seconds": end - start,
                "cpu": cpu, "lost": count - lines, "rss": rss, "note": ""}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/plain", help="the build folder (default build/plain)")
    parser.add_argument("--connections", type=int, default=100)
    parser.add_argument("--messages", type=int, default=10000, help="messages per connection")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    rows = [run_tcp(args.build, args.connections, args.messages),
            run_udp(args.build, args.connections * args.messages)]
    print("| input | lines/s | CPU s per million lines | lost | peak RSS MB | |")
    print("|---|---:|---:|---:|---:|---|")
    for r in rows:
        print("| %s | %.0f | %.2f | %d | %.1f | %s |" % (
            r["what"], r["lines"] / r["seconds"] if r["seconds"] > 0 else 0,
            r["cpu"] / (r["lines"] / 1e6) if r["lines"] else 0, r["lost"], r["rss"], r["note"]))


if __name__ == "__main__":
    main()
