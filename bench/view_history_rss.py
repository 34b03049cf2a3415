#!/usr/bin/env python3
"""hv_view_rss: the memory of the HTTP view's history ring.

Starts the built hvsyslogd with one UDP listener, one file rule and --http,
once with --http-history 0 and once with --http-history N (default 10 000),
sends N messages of --size bytes (default 120, a typical syslog line) to
each, and prints each daemon's RSS after them, the difference, and the ring's
own count of its bytes (hvsyslogd_http_history_bytes of /metrics).

Run as root in a private network:
  unshare -n sh -c 'ip link set lo up && python3 bench/view_history_rss.py --build build/plain'
Nothing here is a test: it prints figures.
"""

import argparse
import os
import socket
import subprocess
import tempfile
import time

PAGE = os.sysconf("SC_PAGE_SIZE")


def rss_kb(pid):
    with open("/proc/%d/statm" % pid) as f:
        return int(f.read().split()[1]) * PAGE // 1024


def http_get(port, path):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    return data.partition(b"\r\n\r\n")[2].decode()


def measure(build, history, count, size):
    with tempfile.TemporaryDirectory() as folder:
        with open(f"{folder}/syslog.conf", "w") as f:
            f.write(f"*.* {folder}/all.log\n")
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            probe.bind(("127.0.0.1", 0))
            udp = probe.getsockname()[1]
        proc = subprocess.Popen([os.path.abspath(f"{build}/daemon/hvsyslogd"), "-f", "syslog.conf", "--udp", f"127.0.0.1:{udp}",
                                 "--http", ":0", "--http-history", str(history)],
                                cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        while True:
            line = proc.stdout.readline().decode()
            if not line:
                raise SystemExit("the daemon ended: " + line)
            if line.startswith(" Listening HTTP "):
                port = int(line.rsplit(":", 1)[1])
                break
        before = rss_kb(proc.pid)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            for i in range(count):
                head = b"<134>Dec 17 15:37:54 host%03d app[%d]: " % (i % 200, i)
                s.sendto(head + b"m" * max(0, size - len(head)), ("127.0.0.1", udp))
                if i % 500 == 499:
                    time.sleep(0.005)
        end = time.time() + 20
        while time.time() < end:
            with open(f"{folder}/all.log", "rb") as f:
                if sum(1 for _ in f) >= count:
                    break
            time.sleep(0.05)
        after = rss_kb(proc.pid)
        ring = [l for l in http_get(port, "/metrics").splitlines() if l.startswith("hvsyslogd_http_history_")]
        proc.terminate()
        proc.wait(timeout=10)
        return before, after, ring


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/plain")
    parser.add_argument("--messages", type=int, default=10000)
    parser.add_argument("--size", type=int, default=120)
    args = parser.parse_args()
    results = {}
    for history in (0, args.messages):
        before, after, ring = measure(args.build, history, args.messages, args.size)
        results[history] = after
        print(f"--http-history {history:>6}: RSS {before} KiB at start, {after} KiB after {args.messages} "
              f"messages of {args.size} bytes; {' '.join(ring)}")
    print(f"the ring of {args.messages} messages: {results[args.messages] - results[0]} KiB more RSS")


if __name__ == "__main__":
    main()
