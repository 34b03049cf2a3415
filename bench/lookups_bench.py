#!/usr/bin/env python3
"""hv_lookups: what slow name look-ups cost hvsyslogd, in figures.

Runs the built hvsyslogd (with -r) against hv_loadgen in a private network and
mount namespace, with a tiny name server of its own on 127.0.0.53 that the
namespace's resolv.conf points at. Scenarios:

  slow-ptr      a steady stream from 127.0.0.1 while new senders from
                127.0.1.N appear (one a second, each sending 30 lines over
                3 s); their reverse names come after 0.5 s, after --delay
                seconds, or never. Prints the stream's loss and, per new
                sender, how many lines were logged under its name and under
                its address.
  many-senders  50 000 distinct senders (127.1.x.y, one datagram each, names
                answered at once) beside a 100 000 msgs/s stream from
                127.0.0.1: the daemon's RSS once the host cache is full and
                at the end, and the stream's loss; a run of the stream alone
                comes first as the yardstick of this machine.
  many-senders-slow
                the distinct run of many-senders with names answered after
                --delay seconds: every look-up outlasts the wait, so the
                bounds on queued look-ups and waiting messages are reached
                and the RSS shows what they hold.
  slow-target   a forwarding rule whose host name resolves only after
                --delay seconds, beside a file rule, at 20 000 msgs/s: the
                file rule's loss, and when and how much the forwarded
                stream (received by hv_reference_receiver) resumed.

Run as root:  unshare -n -m python3 bench/lookups_bench.py --build build/plain [SCENARIO ...]
Nothing here is a test: it prints figures.
"""

import argparse
import os
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

NAME_SERVER = "127.0.0.53"


# --- the namespace ---------------------------------------------------------

def enter_private_names(folder):
    """Loopback up, and a resolv.conf and hosts of our own, seen only here."""
    if os.geteuid() != 0:
        sys.exit("hv_lookups: needs root (run it under unshare -n -m)")
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    resolv = os.path.join(folder, "resolv.conf")
    hosts = os.path.join(folder, "hosts")
    with open(resolv, "w") as f:
        f.write("nameserver %s\noptions timeout:5 attempts:2\n" % NAME_SERVER)
    with open(hosts, "w") as f:
        f.write("127.0.0.1 localhost\n::1 localhost\n")
    subprocess.run(["mount", "--bind", resolv, "/etc/resolv.conf"], check=True)
    subprocess.run(["mount", "--bind", hosts, "/etc/hosts"], check=True)


# --- the name server -------------------------------------------------------

class NameServer:
    """Answers DNS questions over UDP. policy(qname, qtype) gives
    (delay_seconds or None for never, rcode, [answer rdata of qtype])."""

    def __init__(self, policy):
        self.policy = policy
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((NAME_SERVER, 53))
        self.questions = 0
        self.lock = threading.Lock()
        self.pending = []  # (due, reply, peer)
        self.stopped = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopped:
            now = time.monotonic()
            with self.lock:
                due = [p for p in self.pending if p[0] <= now]
                self.pending = [p for p in self.pending if p[0] > now]
                wait = min([p[0] for p in self.pending], default=now + 0.05) - now
            for _, reply, peer in due:
                self.sock.sendto(reply, peer)
            ready, _, _ = select.select([self.sock], [], [], max(0.0, min(wait, 0.05)))
            if not ready:
                continue
            query, peer = self.sock.recvfrom(4096)
            self.questions += 1
            parsed = parse_question(query)
            if parsed is None:
                continue
            qname, qtype, question_end = parsed
            delay, rcode, answers = self.policy(qname, qtype)
            if delay is None:
                continue  # never answered
            reply = build_reply(query, question_end, qtype, rcode, answers)
            with self.lock:
                self.pending.append((time.monotonic() + delay, reply, peer))

    def stop(self):
        self.stopped = True
        self.thread.join()
        self.sock.close()


def parse_question(query):
    if len(query) < 12:
        return None
    labels = []
    i = 12
    while i < len(query) and query[i] != 0:
        n = query[i]
        labels.append(query[i + 1:i + 1 + n].decode("ascii", "replace"))
        i += 1 + n
    i += 1
    if i + 4 > len(query):
        return None
    qtype = struct.unpack("!H", query[i:i + 2])[0]
    return ".".join(labels).lower(), qtype, i + 4


def encode_name(name):
    out = b""
    for label in name.split("."):
        out += bytes([len(label)]) + label.encode("ascii")
    return out + b"\0"


def build_reply(query, question_end, qtype, rcode, answers):
    header = query[:2] + struct.pack("!HHHHH", 0x8180 | rcode, 1, len(answers), 0, 0)
    body = query[12:question_end]
    for rdata in answers:
        body += struct.pack("!HHHIH", 0xC00C, qtype, 1, 60, len(rdata)) + rdata
    return header + body


A, PTR, AAAA = 1, 12, 28
NXDOMAIN = 3


def ptr_address(qname):
    """'4.3.2.1.in-addr.arpa' -> '1.2.3.4'."""
    if not qname.endswith(".in-addr.arpa"):
        return None
    parts = qname[: -len(".in-addr.arpa")].split(".")
    return ".".join(reversed(parts)) if len(parts) == 4 else None


# --- the daemon and the senders --------------------------------------------

class Daemon:
    def __init__(self, build, folder, rules):
        self.folder = folder
        self.log = os.path.join(folder, "all.log")
        with open(os.path.join(folder, "syslog.conf"), "w") as f:
            f.write(rules.format(log=self.log))
        self.out = open(os.path.join(folder, "hvsyslogd.out"), "w")
        self.proc = subprocess.Popen([os.path.join(build, "daemon", "hvsyslogd"), "-r", "-h", "-f", "syslog.conf"],
                                     cwd=folder, stdout=self.out, stderr=subprocess.STDOUT)
        # Ready once a probe from 127.0.0.1 reaches the file.
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            probe.sendto(b"<13>probe: ready", ("127.0.0.1", 514))
            time.sleep(0.2)
            if "probe: ready" in self.text():
                break
            if self.proc.poll() is not None:
                sys.exit("hv_lookups: hvsyslogd ended: " + open(self.out.name).read())
        else:
            sys.exit("hv_lookups: hvsyslogd did not log the probe in 30 s")
        probe.close()

    def text(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def rss_kib(self, field="VmRSS"):
        with open("/proc/%d/status" % self.proc.pid) as f:
            m = re.search(r"^%s:\s+(\d+) kB" % field, f.read(), re.M)
        return int(m.group(1)) if m else -1

    def settle(self, quiet_seconds=2.0, bound=60):
        """Waits until the file has not grown for quiet_seconds."""
        last, since = -1, time.monotonic()
        deadline = time.monotonic() + bound
        while time.monotonic() < deadline:
            size = os.path.getsize(self.log) if os.path.exists(self.log) else 0
            if size != last:
                last, since = size, time.monotonic()
            elif time.monotonic() - since >= quiet_seconds:
                return
            time.sleep(0.1)

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=30)
        self.out.close()


def loadgen(build, rate, count):
    return subprocess.Popen([os.path.join(build, "bench", "hv_loadgen"), "--target", "127.0.0.1:514",
                             "--rate", str(rate), "--count", str(count)],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def stream_loss(text, sent):
    seen = set(int(m) for m in re.findall(r"seq=(\d+)", text))
    logged = len([s for s in seen if 1 <= s <= sent])
    return logged, sent - logged, 100.0 * (sent - logged) / sent


def socket_drops():
    with open("/proc/net/snmp") as f:
        lines = [l.split() for l in f if l.startswith("Udp:")]
    return int(dict(zip(lines[0], lines[1]))["RcvbufErrors"])


def send_from(source, texts, port=514, pause=0.0):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((source, 0))
    for text in texts:
        s.sendto(text.encode(), ("127.0.0.1", port))
        if pause:
            time.sleep(pause)
    s.close()


# --- scenarios ---------------------------------------------------------------

def slow_ptr(build, delay, runs_folder):
    label = "never" if delay is None else "after %g s" % delay

    def policy(qname, qtype):
        address = ptr_address(qname)
        if qtype == PTR and address and address.startswith("127.0.1."):
            return delay, 0, [encode_name("sender-%s.bench.test" % address.split(".")[3])]
        return 0, NXDOMAIN, []

    folder = tempfile.mkdtemp(dir=runs_folder)
    names = NameServer(policy)
    daemon = Daemon(build, folder, "*.* {log}\n")
    rate, count, senders, per_sender = 20000, 200000, 5, 30
    drops = socket_drops()
    gen = loadgen(build, rate, count)
    threads = []
    for n in range(1, senders + 1):
        time.sleep(1.0)  # a new sender every second while the stream runs
        texts = ["<13>probe: sender=127.0.1.%d n=%d" % (n, k) for k in range(per_sender)]
        t = threading.Thread(target=send_from, args=("127.0.1.%d" % n, texts, 514, 0.1))
        t.start()
        threads.append(t)
    for t in threads:
        t.join()
    gen_out = gen.communicate()[0]
    daemon.settle()
    daemon.stop()
    names.stop()
    drops = socket_drops() - drops
    text = daemon.text()
    logged, lost, percent = stream_loss(text, count)
    print("slow-ptr, PTR answered %s: stream %d msgs/s from 127.0.0.1, %d sent, %d logged, %d lost (%.2f %%), "
          "socket drops %d" % (label, rate, count, logged, lost, percent, drops))
    for n in range(1, senders + 1):
        address = "127.0.1.%d" % n
        hosts = re.findall(r"^\S+\s+\d+\s+\S+\s+(\S+) probe: sender=%s n=" % re.escape(address), text, re.M)
        by_name = sum(1 for h in hosts if h != address)
        print("  new sender %s: %d of %d logged, %d under its name, %d under its address" %
              (address, len(hosts), per_sender, by_name, len(hosts) - by_name))
    print("  " + gen_out.strip().splitlines()[0])


def many_senders(build, runs_folder, senders=50000, rate=100000, seconds=12, answer_delay=0.0):
    def policy(qname, qtype):
        address = ptr_address(qname)
        if qtype == PTR and address and address.startswith("127.1."):
            return answer_delay, 0, [encode_name("h-%s.bench.test" % address.replace(".", "-"))]
        return 0, NXDOMAIN, []

    count = rate * seconds
    # The yardstick sends the same extra datagrams from 127.0.0.1 (no look-up):
    # the same load on this machine without the names. With slow answers only
    # the distinct run is made: it shows the bounds on waiting work.
    for distinct in ((False, True) if answer_delay == 0 else (True,)):
        folder = tempfile.mkdtemp(dir=runs_folder)
        names = NameServer(policy)
        daemon = Daemon(build, folder, "*.* {log}\n")
        rss_start = daemon.rss_kib()
        drops = socket_drops()
        gen = loadgen(build, rate, count)
        rss_at = {}
        # One datagram from each sender, paced over most of the stream.
        start = time.monotonic()
        span = seconds - 3
        for i in range(senders):
            address = "127.1.%d.%d" % (i // 250, i % 250 + 1) if distinct else "127.0.0.1"
            send_from(address, ["<13>probe: from %s n=%d" % (address, i)])
            if (i + 1) % 10000 == 0 or i + 1 == 8000:
                rss_at[i + 1] = daemon.rss_kib()
            wait = start + span * (i + 1) / senders - time.monotonic()
            if wait > 0:
                time.sleep(wait)
        gen_out = gen.communicate()[0]
        daemon.settle()
        rss_end = daemon.rss_kib()
        peak = daemon.rss_kib("VmHWM")
        daemon.stop()
        names.stop()
        drops = socket_drops() - drops
        text = daemon.text()
        logged, lost, percent = stream_loss(text, count)
        from_senders = len(re.findall(r"probe: from 127\.", text))
        named = len(re.findall(r"^\S+\s+\d+\s+\S+\s+h-127-1-\S+ probe: from", text, re.M))
        if distinct:
            print("many-senders, %d distinct senders (127.1.x.y, names answered after %g s) beside %d msgs/s "
                  "from 127.0.0.1 for %d s:" % (senders, answer_delay, rate, seconds))
        else:
            print("many-senders, yardstick: the same %d extra datagrams all from 127.0.0.1, beside %d msgs/s "
                  "for %d s:" % (senders, rate, seconds))
        print("  extra lines logged %d of %d (%d under a looked-up name)" % (from_senders, senders, named))
        print("  RSS KiB: start %d, %s, end %d (growth from 8 000 senders to the end: %+d), peak %d" %
              (rss_start, ", ".join("after %d: %d" % kv for kv in sorted(rss_at.items())), rss_end,
               rss_end - rss_at.get(8000, rss_end), peak))
        print("  stream %d sent, %d logged, %d lost (%.3f %%), socket drops %d; RSS end %d KiB" %
              (count, logged, lost, percent, drops, rss_end))
        print("  " + gen_out.strip().splitlines()[0])


def slow_target(build, delay, runs_folder):
    def policy(qname, qtype):
        if qname == "slowtarget.bench.test" and qtype == A:
            return delay, 0, [socket.inet_aton("127.0.0.1")]
        if qname == "slowtarget.bench.test":
            return delay, 0, []
        return 0, NXDOMAIN, []

    folder = tempfile.mkdtemp(dir=runs_folder)
    forwarded = os.path.join(folder, "forwarded.log")
    receiver = subprocess.Popen([os.path.join(build, "bench", "hv_reference_receiver"), "--mode", "batch",
                                 "--file", forwarded, "--port", "5140"])
    names = NameServer(policy)
    started = time.monotonic()
    daemon = Daemon(build, folder, "*.* {log}\n*.* @slowtarget.bench.test:5140\n")
    rate, count = 20000, 200000
    drops = socket_drops()
    gen_start = time.monotonic()
    gen = loadgen(build, rate, count)
    first_forward = None
    while gen.poll() is None:
        if first_forward is None and os.path.exists(forwarded) and os.path.getsize(forwarded) > 0:
            first_forward = time.monotonic()
        time.sleep(0.02)
    gen_out = gen.communicate()[0]
    daemon.settle()
    daemon.stop()
    names.stop()
    receiver.terminate()
    receiver.wait()
    drops = socket_drops() - drops
    text = daemon.text()
    logged, lost, percent = stream_loss(text, count)
    with open(forwarded, errors="replace") as f:
        forwarded_seqs = [int(m) for m in re.findall(r"seq=(\d+)", f.read())]
    dropped_note = re.findall(r"^.*(?:dropped|held).*$", text, re.M)
    print("slow-target, target name resolved after %g s, %d msgs/s for %d: file rule %d logged, %d lost (%.2f %%), "
          "socket drops %d" % (delay, rate, count, logged, lost, percent, drops))
    if forwarded_seqs:
        print("  forwarded %d lines, seq %d..%d; first forwarded line %.2f s after the stream began "
              "(daemon started %.2f s before the stream)" %
              (len(forwarded_seqs), min(forwarded_seqs), max(forwarded_seqs),
               (first_forward or time.monotonic()) - gen_start, gen_start - started))
        tail = [s for s in forwarded_seqs if s > count - rate]
        print("  forwarded in the stream's last second: %d of %d" % (len(tail), rate))
    else:
        print("  nothing forwarded")
    for line in dropped_note[:3]:
        print("  daemon: " + line.strip())
    print("  " + gen_out.strip().splitlines()[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/plain", help="build folder with daemon/ and bench/ (default build/plain)")
    parser.add_argument("--delay", type=float, default=2.0, help="seconds before a slow answer (default 2)")
    parser.add_argument("scenarios", nargs="*", default=["slow-ptr", "many-senders", "slow-target"])
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    runs = tempfile.mkdtemp(prefix="hv_lookups.")
    enter_private_names(runs)
    print("hv_lookups: %s, %d cores, load average %s" %
          (time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), os.cpu_count(),
           open("/proc/loadavg").read().split()[0]))
    for scenario in args.scenarios:
        if scenario == "slow-ptr":
            for delay in (0.5, args.delay, None):
                slow_ptr(build, delay, runs)
        elif scenario == "many-senders":
            many_senders(build, runs)
        elif scenario == "many-senders-slow":
            many_senders(build, runs, answer_delay=args.delay)
        elif scenario == "slow-target":
            slow_target(build, args.delay, runs)
        else:
            sys.exit("hv_lookups: unknown scenario " + scenario)
        sys.stdout.flush()
    print("runs kept in " + runs)


if __name__ == "__main__":
    main()
