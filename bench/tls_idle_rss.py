#!/usr/bin/env python3
"""hv_tls_idle: what an idle TLS connection costs hvsyslogd in memory.

Starts the built hvsyslogd with a --tls listener (and, for comparison, with
a --tcp one), reads its RSS, opens --connections connections (default 1000,
the listener's bound) from one client, each finishing its handshake and
sending one message, waits until all those messages are in the file, lets
the daemon settle for a second and reads its RSS again. Prints the RSS
growth per connection in KiB (goal for TLS: at most 64) and the load
average.

Run as root in a private network:
  unshare -n sh -c 'ip link set lo up && python3 bench/tls_idle_rss.py --build build/plain'
Nothing here is a test: it prints figures.
"""

import argparse
import os
import re
import resource
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tls_certs import make_server_certificate  # noqa: E402


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def lines_with(path, mark):
    try:
        with open(path, "rb") as f:
            return f.read().count(mark)
    except FileNotFoundError:
        return 0


def measure(build, folder, tls, cert, key, connections):
    log = os.path.join(folder, "all.log")
    with open(os.path.join(folder, "syslog.conf"), "w") as f:
        f.write("*.*\t%s\n" % log)
    listener = ["--tls", "127.0.0.1:0", "--tls-cert", cert, "--tls-key", key] if tls else ["--tcp", "127.0.0.1:0"]
    process = subprocess.Popen([os.path.join(build, "daemon", "hvsyslogd"), "--udp", "127.0.0.1:0",
                                "--max-tcp-per-host", "0"] + listener,
                               cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    port = None
    deadline = time.time() + 30
    while port is None and time.time() < deadline:
        line = process.stdout.readline()
        if not line:
            break
        m = re.search(r" Listening %s port (\d+)" % ("TLS" if tls else "TCP"), line)
        if m:
            port = int(m.group(1))
    if port is None:
        process.kill()
        sys.exit("hv_tls_idle: hvsyslogd did not say its port")
    threading.Thread(target=process.stdout.read, daemon=True).start()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    try:
        # One connection first, so that the first session's one-time costs
        # (the library's tables, the file's buffer) are not counted.
        with socket.create_connection(("127.0.0.1", port)) as raw:
            s = context.wrap_socket(raw, server_hostname="localhost") if tls else raw
            s.sendall(b"<13>Dec 17 09:00:00 benchhost idle: warm-up\n")
        mark = b" idle: n="
        if not wait(lambda: lines_with(log, b"warm-up") > 0):
            sys.exit("hv_tls_idle: the warm-up message did not arrive")
        time.sleep(1)
        before = rss_kib(process.pid)
        socks = []
        for n in range(connections):
            raw = socket.create_connection(("127.0.0.1", port))
            s = context.wrap_socket(raw, server_hostname="localhost") if tls else raw
            s.sendall(b"<13>Dec 17 09:00:00 benchhost idle: n=%04d\n" % n)
            socks.append(s)
        if not wait(lambda: lines_with(log, mark) >= connections, 60):
            print("only %d of %d connections' messages arrived" % (lines_with(log, mark), connections))
        time.sleep(1)
        after = rss_kib(process.pid)
        open_connections = sum(1 for s in socks if s.fileno() >= 0)
        for s in socks:
            s.close()
        return before, after, open_connections
    finally:
        process.terminate()
        process.wait(30)


def wait(predicate, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/plain", help="the build folder (default build/plain)")
    parser.add_argument("--connections", type=int, default=1000)
    args = parser.parse_args()
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    print("| listener | connections | RSS before KiB | RSS after KiB | growth per connection KiB |")
    print("|---|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory(prefix="hv_tls_idle.") as top:
        cert, key = make_server_certificate(top)
        for tls in (True, False):
            folder = os.path.join(top, "tls" if tls else "tcp")
            os.mkdir(folder)
            before, after, n = measure(os.path.abspath(args.build), folder, tls, cert, key, args.connections)
            print("| %s | %d | %d | %d | %.1f |" % ("TLS" if tls else "TCP", n, before, after,
                                                   (after - before) / n if n else 0.0), flush=True)
    print("goal: TLS at most 64 KiB per idle connection")
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
