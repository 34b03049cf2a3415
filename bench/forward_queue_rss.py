#!/usr/bin/env python3
"""hv_forward_rss: the memory of a full "@@" forwarding queue, and after it drained.

Starts the built hvsyslogd with -h, one UDP listener on the loopback and the
rule "user.* @@127.0.0.1:PORT", where PORT is bound by this script but not
listening, so the target refuses every connection. Then:

  before  the daemon's RSS once it has started and forwarded one message;
  full    the RSS after --messages datagrams of --size bytes (default
          200 000 of 1 000, twice what the queue holds in messages and
          six times its default 32 MiB);
  after   the RSS once the target listens and has read the whole queue.

The queue's byte bound is the daemon's default unless --queue-size passes
--forward-queue-size. Prints the three figures and what arrived.

Run as root in a private network:
  unshare -n sh -c 'ip link set lo up && python3 bench/forward_queue_rss.py --build build/plain'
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

PAGE = os.sysconf("SC_PAGE_SIZE")


def rss_mb(pid):
    with open("/proc/%d/statm" % pid) as f:
        return int(f.read().split()[1]) * PAGE / 1e6


def start_daemon(build, folder, target_port, queue_size):
    with open(os.path.join(folder, "syslog.conf"), "w") as f:
        f.write("syslog.*\t%s\nuser.*\t@@127.0.0.1:%d\n" % (os.path.join(folder, "own.log"), target_port))
    args = [os.path.join(os.path.abspath(build), "daemon", "hvsyslogd"), "-h", "--udp", "127.0.0.1:0"]
    if queue_size:
        args += ["--forward-queue-size", queue_size]
    process = subprocess.Popen(args, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    deadline = time.time() + 30
    while time.time() < deadline:
        line = process.stdout.readline()
        m = re.search(r" Listening port (\d+)", line)
        if m:
            threading.Thread(target=process.stdout.read, daemon=True).start()
            return process, int(m.group(1))
        if not line:
            break
    process.kill()
    sys.exit("hv_forward_rss: the daemon did not say its port")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/plain")
    parser.add_argument("--messages", type=int, default=200000)
    parser.add_argument("--size", type=int, default=1000)
    parser.add_argument("--queue-size", default="", help="--forward-queue-size of the daemon")
    options = parser.parse_args()

    target = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    target.bind(("127.0.0.1", 0))  # refuses connections until listen()
    with tempfile.TemporaryDirectory() as folder:
        daemon, udp_port = start_daemon(options.build, folder, target.getsockname()[1], options.queue_size)
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sender.sendto(b"<13>app: first", ("127.0.0.1", udp_port))
        time.sleep(1.0)
        before = rss_mb(daemon.pid)

        padding = "x" * max(0, options.size - 40)
        for i in range(options.messages):
            sender.sendto(("<13>app: n=%d. %s" % (i, padding)).encode(), ("127.0.0.1", udp_port))
            if i % 200 == 199:
                time.sleep(0.001)  # the daemon's socket buffer is not what is measured
        time.sleep(1.0)
        full = rss_mb(daemon.pid)

        target.listen(1)
        connection, _ = target.accept()
        connection.settimeout(2.0)
        received = 0
        numbers = 0
        try:
            while True:
                chunk = connection.recv(1 << 20)
                if not chunk:
                    break
                received += len(chunk)
                numbers += chunk.count(b" n=")
        except socket.timeout:
            pass  # two seconds without a byte: the queue has drained
        time.sleep(0.5)
        after = rss_mb(daemon.pid)
        daemon.terminate()
        daemon.wait(timeout=10)
        with open(os.path.join(folder, "own.log")) as f:
            reports = [line.rstrip("\n") for line in f if "TCP forwarding to" in line]

    print("queue size:  %s" % (options.queue_size or "default"))
    print("RSS before:  %.1f MB" % before)
    print("RSS full:    %.1f MB" % full)
    print("RSS after:   %.1f MB" % after)
    print("forwarded after the target listened: %d messages, %.1f MB" % (numbers, received / 1e6))
    for line in reports:
        print("report: " + line[line.find("TCP forwarding to"):])


if __name__ == "__main__":
    main()
