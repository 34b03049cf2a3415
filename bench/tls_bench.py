#!/usr/bin/env python3
"""hv_tls: 100 TLS connections x 10 000 messages into hvsyslogd, beside the
same load over plain TCP and into rsyslog's OpenSSL imtcp, in one run.

Each receiver in turn (hvsyslogd --tcp, hvsyslogd --tls, rsyslogd with
imtcp and StreamDriver "ossl" when rsyslog-openssl is installed) writes
every message to one file. --connections connections (default 100) are
opened (TLS handshakes done) before the clock starts; then each sends
--messages numbered messages (default 10 000, octet counting) at once. The
clock stops at the last message in the file. For each: lines/s, the
receiver's CPU seconds per million lines (all its threads), messages lost,
repeated and out of order per connection, peak RSS; then the ratios TLS /
TCP and TLS / rsyslog, and the load average before and after. With --runs N,
the rounds repeat and the ratios are also given as medians.

The senders are Python threads on the same two cores: they take CPU from
the receivers alike, so read the ratios of one run.

Run as root in a private network:
  unshare -n sh -c 'ip link set lo up && python3 bench/tls_bench.py --build build/plain'
Nothing here is a test: it prints figures.
"""

import argparse
import os
import re
import resource
import shutil
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tls_certs import make_server_certificate  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
RSYSLOG_OSSL = "/usr/lib/x86_64-linux-gnu/rsyslog/lmnsd_ossl.so"
MARK = b" bench: c="


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Receiver:
    """A receiver process writing every message to FOLDER/all.log."""

    def __init__(self, name, process, port, log, tls):
        self.name, self.process, self.port, self.log, self.tls = name, process, port, log, tls
        self.offset, self.count, self.tail = 0, 0, b""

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

    def counted(self):
        """Bench lines in the file so far (read on from where it stopped)."""
        try:
            with open(self.log, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return 0
        self.offset += len(data)
        data = self.tail + data
        cut = data.rfind(b"\n") + 1
        self.count += data[:cut].count(MARK)
        self.tail = data[cut:]
        return self.count

    def wait_lines(self, count, quiet_seconds=5.0):
        """The time the file reached `count` bench lines, or stopped growing."""
        last, last_change = -1, time.time()
        while True:
            n = self.counted()
            if n >= count:
                return time.time()
            if n != last:
                last, last_change = n, time.time()
            elif time.time() - last_change > quiet_seconds:
                return last_change
            time.sleep(0.02)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)


def start_hvsyslogd(build, folder, tls, cert, key):
    log = os.path.join(folder, "all.log")
    with open(os.path.join(folder, "syslog.conf"), "w") as f:
        f.write("*.*\t%s\n" % log)
    listener = ["--tls", "127.0.0.1:0", "--tls-cert", cert, "--tls-key", key] if tls else ["--tcp", "127.0.0.1:0"]
    process = subprocess.Popen([os.path.join(build, "daemon", "hvsyslogd"), "--udp", "127.0.0.1:0",
                                "--max-tcp-per-host", "0"] + listener,
                               cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    wanted = r" Listening TLS port (\d+)" if tls else r" Listening TCP port (\d+)"
    port = None
    deadline = time.time() + 30
    while port is None and time.time() < deadline:
        line = process.stdout.readline()
        if not line:
            break
        m = re.search(wanted, line)
        if m:
            port = int(m.group(1))
    if port is None:
        process.kill()
        sys.exit("hv_tls: hvsyslogd did not say its port")
    threading.Thread(target=process.stdout.read, daemon=True).start()
    return Receiver("hvsyslogd " + ("TLS" if tls else "TCP"), process, port, log, tls)


def start_rsyslogd(folder, cert, key):
    log = os.path.join(folder, "all.log")
    port = free_port()
    conf = os.path.join(folder, "rsyslog.conf")
    with open(conf, "w") as f:
        f.write('global(workDirectory="%s" DefaultNetstreamDriverCAFile="%s"\n'
                '  DefaultNetstreamDriverCertFile="%s" DefaultNetstreamDriverKeyFile="%s")\n'
                'module(load="imtcp" StreamDriver.Name="ossl" StreamDriver.Mode="1" StreamDriver.AuthMode="anon")\n'
                'input(type="imtcp" address="127.0.0.1" port="%d")\n'
                '*.* action(type="omfile" file="%s")\n' % (folder, cert, cert, key, port, log))
    process = subprocess.Popen([shutil.which("rsyslogd") or "/usr/sbin/rsyslogd", "-n", "-f", conf,
                                "-i", os.path.join(folder, "rsyslogd.pid")],
                               cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    receiver = Receiver("rsyslogd TLS (ossl)", process, port, log, True)
    # Ready once a probe sent over TLS reaches its file.
    deadline = time.time() + 30
    while time.time() < deadline:
        try:
            with client_context().wrap_socket(socket.create_connection(("127.0.0.1", port)),
                                              server_hostname="localhost") as s:
                s.sendall(b"<13>Dec 17 09:00:00 benchhost probe: up\n")
            for _ in range(50):
                if os.path.exists(log) and os.path.getsize(log) > 0:
                    return receiver
                time.sleep(0.05)
        except OSError:
            time.sleep(0.1)
    process.kill()
    sys.exit("hv_tls: rsyslogd did not take a probe over TLS")


def client_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE  # the bench measures the receivers, not the check
    return context


def payload(connection, messages):
    def frame(seq):
        data = b"<13>Dec 17 09:00:00 benchhost bench: c=%03d seq=%06d %s" % (connection, seq, b"x" * 40)
        return b"%d %s" % (len(data), data)
    return b"".join(frame(seq) for seq in range(messages))


def send_connection(sock, data, barrier, errors, connection):
    try:
        barrier.wait()
        sock.sendall(data)
    except Exception as e:  # reported with the figures
        errors.append("connection %d: %s" % (connection, e))


def check(log, connections, messages):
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


def run(receiver, payloads, messages):
    connections = len(payloads)
    context = client_context()
    socks = []
    for _ in range(connections):
        raw = socket.create_connection(("127.0.0.1", receiver.port))
        socks.append(context.wrap_socket(raw, server_hostname="localhost") if receiver.tls else raw)
    barrier = threading.Barrier(connections + 1)
    errors = []
    threads = [threading.Thread(target=send_connection, args=(socks[c], payloads[c], barrier, errors, c))
               for c in range(connections)]
    for t in threads:
        t.start()
    barrier.wait()
    cpu0, start = receiver.cpu_seconds(), time.time()
    for t in threads:
        t.join()
    end = receiver.wait_lines(connections * messages)
    cpu = receiver.cpu_seconds() - cpu0
    rss = receiver.peak_rss_mb()
    for s in socks:
        s.close()
    receiver.stop()
    lost, repeated, disordered = check(receiver.log, connections, messages)
    lines = connections * messages - lost
    return {"what": receiver.name, "rate": lines / (end - start) if end > start else 0.0,
            "cpu": cpu / (lines / 1e6) if lines else 0.0, "lost": lost, "repeated": repeated,
            "disordered": disordered, "rss": rss, "errors": errors}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/plain", help="the build folder (default build/plain)")
    parser.add_argument("--connections", type=int, default=100)
    parser.add_argument("--messages", type=int, default=10000, help="messages per connection")
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    with_rsyslog = os.path.exists(RSYSLOG_OSSL)
    print("load average before: %.2f %.2f %.2f" % os.getloadavg(), flush=True)
    payloads = [payload(c, args.messages) for c in range(args.connections)]
    ratios_tcp, ratios_rsyslog = [], []
    with tempfile.TemporaryDirectory(prefix="hv_tls.") as top:
        cert, key = make_server_certificate(top)
        for round_number in range(args.runs):
            rows = []
            for kind in ("tcp", "tls", "rsyslog") if with_rsyslog else ("tcp", "tls"):
                folder = os.path.join(top, "%s.%d" % (kind, round_number))
                os.mkdir(folder)
                receiver = (start_rsyslogd(folder, cert, key) if kind == "rsyslog"
                            else start_hvsyslogd(build, folder, kind == "tls", cert, key))
                rows.append(run(receiver, payloads, args.messages))
            print("round %d, %d connections x %d messages:" % (round_number + 1, args.connections, args.messages))
            print("| receiver | lines/s | CPU s per million lines | lost | repeated | out of order | peak RSS MB |")
            print("|---|---:|---:|---:|---:|---:|---:|")
            for r in rows:
                print("| %s | %.0f | %.2f | %d | %d | %d | %.1f |" % (
                    r["what"], r["rate"], r["cpu"], r["lost"], r["repeated"], r["disordered"], r["rss"]))
                for e in r["errors"][:5]:
                    print("  " + e)
            ratios_tcp.append(rows[1]["rate"] / rows[0]["rate"] if rows[0]["rate"] else 0.0)
            line = "hvsyslogd TLS / hvsyslogd TCP: %.2f (goal >= 0.5)" % ratios_tcp[-1]
            if with_rsyslog:
                ratios_rsyslog.append(rows[1]["rate"] / rows[2]["rate"] if rows[2]["rate"] else 0.0)
                line += ";  hvsyslogd TLS / rsyslogd TLS: %.2f (goal >= 1.5)" % ratios_rsyslog[-1]
            print(line, flush=True)
    if args.runs > 1:
        print("medians of %d runs: TLS / TCP %.2f%s" % (
            args.runs, statistics.median(ratios_tcp),
            ", TLS / rsyslog %.2f" % statistics.median(ratios_rsyslog) if ratios_rsyslog else ""))
    if not with_rsyslog:
        print("rsyslog-openssl is not installed: rsyslog left out")
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
