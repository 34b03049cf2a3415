#!/usr/bin/env python3
"""The real hvsyslogd with --queue-dir forwarding over TCP ("@@") to a
receiver of this script that is down at first: 100 000 numbered messages
survive an orderly restart (all arrive, in order, each once); with SIGKILL
instead and --queue-sync batch, what arrives is every number in order up to
the last synced batch (the loss is printed); a record corrupted in the
middle of a queue file and a torn tail are cut and reported, the rest is
delivered; a small --queue-max-size drops the oldest, counted and reported.
Runs in a private network namespace. Usage: disk_queue_e2e.py HVSYSLOGD"""
import glob
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_script import enter_private_network, fail, wait_for  # noqa: E402

enter_private_network("DiskQueue.restart_kill_damage_and_bound")
DAEMON = os.path.abspath(sys.argv[1])
WORK = tempfile.mkdtemp(prefix="hvdiskq-")


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except FileNotFoundError:
        return ""


def free_tcp_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Receiver:
    """A syslog TCP receiver (RFC 6587 octet counting) that keeps the
    numbers of the messages tagged `tag`, in arrival order."""

    def __init__(self, port, tag):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen()
        self.pattern = re.compile(tag.encode() + rb" (\d{6})")
        self.numbers = []
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        data = b""
        while chunk := conn.recv(1 << 20):
            data += chunk
            at = 0
            while True:
                space = data.find(b" ", at)
                if space < 0:
                    break
                length = int(data[at:space])
                if len(data) < space + 1 + length:
                    break
                m = self.pattern.search(data, space + 1, space + 1 + length)
                if m:
                    self.numbers.append(int(m.group(1)))
                at = space + 1 + length
            data = data[at:]

    def close(self):
        self.sock.close()


class Daemon:
    """hvsyslogd with a TCP listener, logging everything to all.log and
    forwarding it to 127.0.0.1:`target_port` with its queue in `queue_dir`."""

    def __init__(self, name, target_port, queue_dir, extra=()):
        self.dir = os.path.join(WORK, name)
        os.makedirs(self.dir, exist_ok=True)
        self.log = os.path.join(self.dir, "all.log")
        with open(os.path.join(self.dir, "syslog.conf"), "w") as f:
            f.write(f"*.*\t{self.log}\n*.*\t@@127.0.0.1:{target_port}\n")
        self.out = os.path.join(self.dir, "out.txt")
        with open(self.out, "ab") as out:
            self.process = subprocess.Popen([DAEMON, "-h", "--tcp", "127.0.0.1:0", "--queue-dir", queue_dir] +
                                            list(extra), cwd=self.dir, stdout=out, stderr=subprocess.STDOUT)
        if not wait_for(lambda: len(re.findall(r" Listening TCP port (\d+)", read(self.out))) > 0
                        and self.process.poll() is None or self.process.poll() is not None):
            fail("no TCP port line: " + read(self.out))
        ports = re.findall(r" Listening TCP port (\d+)", read(self.out))
        if self.process.poll() is not None:
            fail("the daemon did not start: " + read(self.out))
        self.port = int(ports[-1])

    def send(self, tag, first, count):
        """Numbered messages over one TCP connection (no loss on the way in),
        then waits until the daemon has routed them all (all.log)."""
        with socket.create_connection(("127.0.0.1", self.port)) as s:
            batch = []
            for i in range(first, first + count):
                msg = f"<13>Dec 17 10:00:00 h app: {tag} {i:06d}".encode()
                batch.append(str(len(msg)).encode() + b" " + msg)
                if len(batch) == 1000:
                    s.sendall(b"".join(batch))
                    batch = []
            s.sendall(b"".join(batch))
        if not wait_for(lambda: self.logged(tag) >= first + count, 120):
            fail(f"the daemon logged {self.logged(tag)} of {first + count}")

    def logged(self, tag):
        return len(re.findall(f"{tag} \\d{{6}}", read(self.log)))

    def end(self, sig=signal.SIGTERM):
        self.process.send_signal(sig)
        self.process.wait(30)


def queue_files(queue_dir):
    return sorted(glob.glob(os.path.join(queue_dir, "*.seg")))


def check_delivered(receiver, expect, what, seconds=120):
    if not wait_for(lambda: len(receiver.numbers) >= len(expect), seconds):
        fail(f"{what}: {len(receiver.numbers)} of {len(expect)} arrived")
    time.sleep(0.5)  # nothing more may come
    if receiver.numbers != expect:
        got = receiver.numbers
        first_bad = next((i for i, (a, b) in enumerate(zip(got, expect)) if a != b), min(len(got), len(expect)))
        fail(f"{what}: {len(got)} arrived, expected {len(expect)}; first difference at {first_bad}: "
             f"{got[first_bad:first_bad + 5]} for {expect[first_bad:first_bad + 5]}")


def orderly_restart():
    """(a) 100 000 messages with the target down, an orderly restart, the
    target back: all arrive, in order, each once."""
    count = 100000
    queue_dir = os.path.join(WORK, "qa")
    target = free_tcp_port()
    d = Daemon("a1", target, queue_dir)
    d.send("ord", 0, count)
    d.end()
    if not queue_files(queue_dir):
        fail("orderly end: nothing saved in " + queue_dir)
    receiver = Receiver(target, "ord")
    d = Daemon("a2", target, queue_dir)
    check_delivered(receiver, list(range(count)), "orderly restart")
    if not wait_for(lambda: not queue_files(queue_dir), 10):
        fail("delivered segments stay: " + str(queue_files(queue_dir)))
    d.end()
    receiver.close()
    print(f"orderly restart: {count} of {count} arrived once, in order")


def killed():
    """(b) the same ended with SIGKILL under --queue-sync batch: every
    number of a synced batch arrives, in order; at most the last batch is
    lost."""
    count = 100000
    queue_dir = os.path.join(WORK, "qb")
    target = free_tcp_port()
    d = Daemon("b1", target, queue_dir, ["--queue-sync", "batch"])
    d.send("kill", 0, count)
    d.end(signal.SIGKILL)
    receiver = Receiver(target, "kill")
    d = Daemon("b2", target, queue_dir, ["--queue-sync", "batch"])
    wait_for(lambda: len(receiver.numbers) >= count, 60)
    time.sleep(0.5)
    got = receiver.numbers
    if got != list(range(len(got))):
        fail("after SIGKILL: not the first numbers once and in order")
    lost = count - len(got)
    if lost > 1000:
        fail(f"after SIGKILL: {lost} lost, more than a receive batch")
    d.end()
    receiver.close()
    print(f"SIGKILL with --queue-sync batch: {len(got)} of {count} arrived in order, {lost} lost")


def damaged():
    """(c) a corrupt record in the middle of a queue file and a torn tail:
    both cut and reported naming the file; every other message delivered."""
    count = 2000
    queue_dir = os.path.join(WORK, "qc")
    target = free_tcp_port()
    d = Daemon("c1", target, queue_dir)
    d.send("dmg", 0, count)
    d.end()
    files = queue_files(queue_dir)
    if len(files) != 1:
        fail(f"expected one queue file, found {files}")
    data = bytearray(open(files[0], "rb").read())
    # The record of message 001000: one byte of its text flipped.
    at = data.find(b"dmg 001000")
    data[at + 5] ^= 0x01
    # The last record torn: its last 7 bytes gone.
    del data[-7:]
    open(files[0], "wb").write(bytes(data))
    receiver = Receiver(target, "dmg")
    d = Daemon("c2", target, queue_dir)
    expect = [i for i in range(count) if i != 1000]  # the torn last record is the daemon's own
    check_delivered(receiver, expect, "damaged queue")
    log = read(d.log)
    # The torn tail is cut whole: the record that lost its last 7 bytes.
    for report in (r"skipped \d+ corrupt bytes at offset", r"cut a torn tail of \d+ bytes"):
        if not re.search(re.escape(files[0]) + r".*" + report, log):
            fail(f"no report \"{report}\" naming {files[0]}:\n" + log[-3000:])
    d.end()
    receiver.close()
    print("damaged queue: the corrupt record and the torn tail cut and reported, the rest delivered")


def bounded():
    """(d) --queue-max-size 256K with 20 000 messages for a target that is
    down: the newest stay, the oldest are dropped, and the report and the
    delivery add up."""
    count = 20000
    queue_dir = os.path.join(WORK, "qd")
    target = free_tcp_port()
    d = Daemon("d1", target, queue_dir, ["--queue-max-size", "256K"])
    d.send("cap", 0, count)
    d.end()
    total = sum(os.path.getsize(f) for f in queue_files(queue_dir))
    if total > 256 << 10:
        fail(f"{total} bytes on disk beyond the bound")
    dropped = [int(n) for n in re.findall(r"(\d+) in all\)", read(d.log))]
    receiver = Receiver(target, "cap")
    d = Daemon("d2", target, queue_dir, ["--queue-max-size", "256K"])
    wait_for(lambda: receiver.numbers and receiver.numbers[-1] == count - 1, 30)
    time.sleep(0.5)
    got = receiver.numbers
    first = count - len(got)
    if not dropped or first < 1000 or got != list(range(first, count)):
        fail(f"bounded: {len(got)} arrived from {got[:1]}, drops reported {dropped}")
    if not first <= max(dropped) <= first + 5:  # the daemon's own reports are queued too
        fail(f"bounded: {first} oldest missing, {max(dropped)} reported dropped")
    d.end()
    receiver.close()
    print(f"bounded: {first} oldest dropped and reported, the newest {len(got)} delivered in order")


orderly_restart()
killed()
damaged()
bounded()
