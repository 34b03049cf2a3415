#!/usr/bin/env python3
"""hv_disk_queue: how fast messages go into a "@@" target's queue while the
target is down, and how fast the queue drains once it is back, for the disk
queue (--queue-dir, each --queue-sync) beside the memory queue.

Per run: the built hvsyslogd with -h, --tcp and --http on the loopback and
the rule "*.* @@127.0.0.1:PORT", PORT bound here but not listening (the
target refuses). N numbered messages of about 100 bytes go in over one TCP
connection; "fill" is N over the time until /metrics counts them all queued.
Then the target listens; "drain" is N over the time from its accept to the
last byte, counted until /metrics shows the queue empty. The memory queue
holds at most 100 000 messages (its fixed bound; --forward-queue-size 1G
lifts the byte bound), so it runs with 100 000; the disk queue with that and
with --messages (default 1 000 000), and 20 000 with --queue-sync always.

Run as root in a private network:
  unshare -n sh -c 'ip link set lo up && python3 bench/disk_queue_bench.py --build build/plain'
Nothing here is a test: it prints figures.
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import urllib.request


def metrics(port):
    # --queue-sync always holds the loop for an fsync per record.
    text = urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=120).read().decode()
    values = {}
    for name in ("hvsyslogd_forward_queue_depth", "hvsyslogd_queue_disk_records"):
        m = re.search(name + r"\{[^}]*\} (\d+)", text)
        values[name] = int(m.group(1)) if m else 0
    return values


def run(build, folder, count, extra):
    target = socket.socket()
    target.bind(("127.0.0.1", 0))  # refuses connections until listen()
    with open(os.path.join(folder, "syslog.conf"), "w") as f:
        f.write("*.*\t@@127.0.0.1:%d\n" % target.getsockname()[1])
    daemon = subprocess.Popen([os.path.join(build, "daemon", "hvsyslogd"), "-h", "--tcp", "127.0.0.1:0", "--http",
                               "127.0.0.1:0", "--forward-queue-size", "1G"] + extra,
                              cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    tcp = http = None
    while tcp is None or http is None:
        line = daemon.stdout.readline()
        if not line:
            raise SystemExit("hv_disk_queue: the daemon did not start")
        m = re.search(r" Listening TCP port (\d+)", line)
        tcp = int(m.group(1)) if m else tcp
        m = re.search(r" Listening HTTP 127\.0\.0\.1:(\d+)", line)
        http = int(m.group(1)) if m else http
    threading.Thread(target=daemon.stdout.read, daemon=True).start()

    frames = []
    for i in range(count):
        msg = b"<13>Dec 17 10:00:00 bench app: n=%07d %s" % (i, b"x" * 50)
        frames.append(b"%d %s" % (len(msg), msg))
    payload = b"".join(frames)
    queued = lambda: sum(metrics(http).values())  # noqa: E731
    start = time.time()
    with socket.create_connection(("127.0.0.1", tcp)) as s:
        s.sendall(payload)
    while queued() < count:
        time.sleep(0.05)
    fill = count / (time.time() - start)
    on_disk = sum(os.path.getsize(os.path.join(folder, "q", f)) for f in os.listdir(os.path.join(folder, "q"))) \
        if os.path.isdir(os.path.join(folder, "q")) else 0

    target.listen(1)
    times = {}

    def receive():
        connection, _ = target.accept()
        times["accept"] = time.time()
        while chunk := connection.recv(1 << 20):
            times["last"] = time.time()
    threading.Thread(target=receive, daemon=True).start()
    while "accept" not in times or queued() > 0:
        time.sleep(0.05)
    time.sleep(0.3)
    drain = count / (times["last"] - times["accept"])
    daemon.terminate()
    daemon.wait(timeout=30)
    target.close()
    return fill, drain, on_disk


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/plain")
    parser.add_argument("--messages", type=int, default=1000000)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    cases = [("memory", 100000, [])]
    for sync in ("none", "batch"):
        for count in (100000, options.messages):
            cases.append((f"disk, --queue-sync {sync}", count, ["--queue-sync", sync]))
    # One fsync per record: 20 000 tell it.
    cases.append(("disk, --queue-sync always", 20000, ["--queue-sync", "always"]))
    print("%-26s %9s %14s %14s %10s" % ("queue", "messages", "fill msg/s", "drain msg/s", "disk MB"))
    for name, count, extra in cases:
        folder = tempfile.mkdtemp(prefix="hvdq-")
        if name != "memory":
            extra = extra + ["--queue-dir", os.path.join(folder, "q")]
        fill, drain, on_disk = run(build, folder, count, extra)
        shutil.rmtree(folder)
        print("%-26s %9d %14.0f %14.0f %10.1f" % (name, count, fill, drain, on_disk / 1e6), flush=True)


if __name__ == "__main__":
    main()
