#!/usr/bin/env python3
"""The nats:// action with --queue-dir against a real nats-server with
JetStream, started here on a loopback port with its own store folder:
(a) the server down, 20 000 numbered messages logged, the daemon ended in
    order (and saying what it kept) and started again, then the server
    back: the stream holds every number once, in order, and the queue files
    are gone;
(b) the same with SIGKILL instead of the orderly end, under --queue-sync
    batch (killed 0.5 s after the last message was logged: two sync ticks);
(c) the server up, 100 000 messages, the daemon killed with SIGKILL while
    it publishes them and started again: every number it had logged once,
    in order (at most its last receive batch lost), the messages published
    before the kill but not known to be stored kept once by their
    Nats-Msg-Id.
The messages reach the daemon over TCP. Runs in a private network namespace.
Usage: jetstream_disk_queue.py HVSYSLOGD"""
import glob
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_script import enter_private_network, fail, read_text as read, skip, wait_for  # noqa: E402
from nats_cluster import NatsClient, NatsServers  # noqa: E402

NAME = "JetStream.disk_queue_across_restarts_and_kills"
if not shutil.which("nats-server"):
    skip(NAME, "nats-server is not installed")
enter_private_network(NAME)
DAEMON = os.path.abspath(sys.argv[1])
WORK = tempfile.mkdtemp(prefix="hvjsdisk-")


class Daemon:
    """hvsyslogd with a TCP listener and --queue-dir: user.* goes to the
    stream and to all.log, its own messages (syslog.*) to own.log."""

    def __init__(self, folder, target, queue_dir, extra=()):
        self.dir = os.path.join(WORK, folder)
        os.makedirs(self.dir, exist_ok=True)
        self.own = os.path.join(self.dir, "own.log")
        self.log = os.path.join(self.dir, "all.log")
        with open(os.path.join(self.dir, "syslog.conf"), "w") as f:
            f.write(f"user.*\t{target}\nuser.*\t{self.log}\nsyslog.*\t{self.own}\n")
        runs = len(glob.glob(os.path.join(self.dir, "out-*.txt")))
        self.out = os.path.join(self.dir, f"out-{runs}.txt")
        with open(self.out, "wb") as out:
            self.process = subprocess.Popen([DAEMON, "--tcp", "127.0.0.1:0", "--state-dir", self.dir,
                                             "--queue-dir", queue_dir] + list(extra),
                                            cwd=self.dir, stdout=out, stderr=subprocess.STDOUT)
        if not wait_for(lambda: " Listening TCP port " in read(self.out) or self.process.poll() is not None):
            fail("no TCP port line: " + read(self.out))
        ports = re.findall(r" Listening TCP port (\d+)", read(self.out))
        if self.process.poll() is not None:
            fail("the daemon did not start: " + read(self.out))
        self.port = int(ports[-1])

    def send(self, tag, count):
        """Numbered messages over one TCP connection, then waits until the
        daemon has routed them all (all.log)."""
        with socket.create_connection(("127.0.0.1", self.port)) as s:
            for first in range(0, count, 1000):
                s.sendall(b"".join(frame(tag, n) for n in range(first, min(count, first + 1000))))
        if not wait_for(lambda: self.logged(tag) >= count, 120):
            fail(f"the daemon logged {self.logged(tag)} of {count}")

    def logged(self, tag):
        return len(re.findall(f"{tag} \\d{{6}}", read(self.log)))

    def end(self, sig=signal.SIGTERM):
        self.process.send_signal(sig)
        self.process.wait(30)


def frame(tag, number):
    text = f"<13>Dec 17 10:00:00 h {tag}: {tag} {number:06d}".encode()
    return str(len(text)).encode() + b" " + text


def numbers(payloads, tag):
    found = []
    for p in payloads:
        m = re.fullmatch(f"{tag} (\\d{{6}})", json.loads(p)["msg"].strip())
        if m:
            found.append(int(m.group(1)))
    return found


def queue_files(queue_dir):
    return sorted(glob.glob(os.path.join(queue_dir, "*.seg")))


def check_stream(client, stream, tag, count, what):
    """The stream holds 0 .. count-1 once each, in order."""
    end = time.time() + 120
    held = None
    while time.time() < end:
        held = client.stream_count(stream)
        if held is not None and held >= count:
            break
        time.sleep(0.2)
    time.sleep(1)  # nothing more may come
    held = client.stream_count(stream)
    got = numbers(client.read_stream(stream, count + 10), tag)
    if held != count or got != list(range(count)):
        first = next((i for i, (a, b) in enumerate(zip(got, range(count))) if a != b), min(len(got), count))
        fail(f"{what}: the stream holds {held} messages, {len(got)} read, {len(set(got))} distinct, expected "
             f"{count}; first difference at {first}: {got[first:first + 5]}")


def restart_with_server_down(label, port, end_signal, extra):
    """(a) and (b): the messages wait on disk through the end of the daemon."""
    count = 20000
    folder = os.path.join(WORK, label)
    queue_dir = os.path.join(folder, "queue")
    servers = NatsServers(os.path.join(folder, "nats"), 1, port, port + 1000)
    target = f"nats://127.0.0.1:{port}/logd.%PROGRAMNAME%"
    d = Daemon(label, target, queue_dir, extra)
    d.send("seq", count)
    if end_signal == signal.SIGKILL:
        time.sleep(0.5)
    d.end(end_signal)
    if not queue_files(queue_dir):
        fail(f"{label}: nothing kept in {queue_dir}")
    said = f"{count} messages not acknowledged at the end are kept in the disk queue"
    if end_signal == signal.SIGTERM and said not in read(d.own):
        fail(f"{label}: no report \"{said}\":\n" + read(d.own)[-2000:])
    d = Daemon(label, target, queue_dir, extra)
    servers.start()
    try:
        client = NatsClient(port)
        client.add_stream("LOGD", ["logd.>"])
        check_stream(client, "LOGD", "seq", count, label)
        if not wait_for(lambda: not queue_files(queue_dir), 10):
            fail(f"{label}: acknowledged messages stay on disk: {queue_files(queue_dir)}")
        d.end()
        client.close()
    finally:
        if d.process.poll() is None:
            d.end()
        servers.stop()
    print(f"{label}: {count} messages kept through the end of the daemon, each stored once, in order")


def kill_while_publishing():
    """(c) SIGKILL with publications in flight: no loss, no doubling of what
    the daemon had taken in (a kill may fall between the logging of a
    receive batch and its write to the queue: at most that batch is lost)."""
    count = 100000
    folder = os.path.join(WORK, "c")
    queue_dir = os.path.join(folder, "queue")
    port = 34422
    servers = NatsServers(os.path.join(folder, "nats"), 1, port, port + 1000)
    servers.start()
    d = None
    try:
        client = NatsClient(port)
        client.add_stream("LOGK", ["logk.>"])
        target = f"nats://127.0.0.1:{port}/logk.%PROGRAMNAME%"
        d = Daemon("c", target, queue_dir)
        with socket.create_connection(("127.0.0.1", d.port)) as s:
            for first in range(0, count, 1000):
                s.sendall(b"".join(frame("kil", n) for n in range(first, first + 1000)))
            if not wait_for(lambda: (client.stream_count("LOGK") or 0) >= 20000, 60):
                fail("(c) the stream never held 20 000 messages")
            d.end(signal.SIGKILL)
        stored = client.stream_count("LOGK")
        logged = d.logged("kil")
        if stored >= count:
            fail(f"(c) the kill did not fall while publishing: {stored} stored")
        d = Daemon("c", target, queue_dir)
        previous = -1
        while True:  # until the stream stops growing
            time.sleep(2)
            held = client.stream_count("LOGK")
            if held == previous:
                break
            previous = held
        got = numbers(client.read_stream("LOGK", held + 10), "kil")
        if got != list(range(len(got))) or len(got) < stored or logged - len(got) > 1000:
            fail(f"(c) {stored} stored and {logged} logged before the kill; afterwards {len(got)} read, "
                 f"{len(set(got))} distinct, in order: {got == sorted(got)}")
        if not wait_for(lambda: not queue_files(queue_dir), 10):
            fail(f"(c) acknowledged messages stay on disk: {queue_files(queue_dir)}")
        client.close()
    finally:
        if d and d.process.poll() is None:
            d.end()
        servers.stop()
    print(f"(c) SIGKILL with {stored} stored and {logged} logged: then {len(got)} stored once each, in order "
          f"({max(0, logged - len(got))} of the last receive batch lost)")


restart_with_server_down("a", 34222, signal.SIGTERM, [])
restart_with_server_down("b", 34322, signal.SIGKILL, ["--queue-sync", "batch"])
kill_while_publishing()
shutil.rmtree(WORK, ignore_errors=True)
