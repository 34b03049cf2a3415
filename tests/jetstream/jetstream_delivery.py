#!/usr/bin/env python3
"""The nats:// action against real nats-server processes with JetStream,
started here on loopback ports with their own store folders:
(a) a three-node cluster and a three-replica stream: 200 000 numbered
    messages while one server is killed with SIGKILL and started again;
    the stream holds every number exactly once;
(b) one server, down for 10 s in the middle of two senders' streams, then
    back: nothing lost, nothing doubled, each sender's order kept.
The messages reach the daemon over TCP (two connections in (b)).
Runs in a private network namespace. Usage: jetstream_delivery.py HVSYSLOGD"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_script import enter_private_network, fail, read_text as read, skip, wait_for  # noqa: E402
from nats_cluster import NatsClient, NatsServers  # noqa: E402

NAME = "JetStream.delivery_through_kills_and_outages"
if not shutil.which("nats-server"):
    skip(NAME, "nats-server is not installed")
enter_private_network(NAME)
DAEMON = os.path.abspath(sys.argv[1])
WORK = tempfile.mkdtemp(prefix="hvjetstream-")


class Daemon:
    """hvsyslogd with a TCP listener; user.* goes to the stream, its own
    messages (syslog.*) to own.log."""

    def __init__(self, folder, target):
        self.dir = os.path.join(WORK, folder)
        os.mkdir(self.dir)
        self.own = os.path.join(self.dir, "own.log")
        with open(os.path.join(self.dir, "syslog.conf"), "w") as f:
            f.write(f"user.*\t{target}\nsyslog.*\t{self.own}\n")
        self.out = os.path.join(self.dir, "out.txt")
        with open(self.out, "wb") as out:
            self.process = subprocess.Popen([DAEMON, "--tcp", "127.0.0.1:0", "--state-dir", self.dir],
                                            cwd=self.dir, stdout=out, stderr=subprocess.STDOUT)
        if not wait_for(lambda: " Listening TCP port " in read(self.out) or self.process.poll() is not None):
            fail("no TCP port line: " + read(self.out))
        m = re.search(r" Listening TCP port (\d+)", read(self.out))
        if not m:
            fail("the daemon did not start: " + read(self.out))
        self.port = int(m.group(1))

    def sender(self):
        return socket.create_connection(("127.0.0.1", self.port))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(30)


def connected_server(daemon, servers):
    """The index of the server the daemon's NATS connection goes to (ss)."""
    out = subprocess.run(["ss", "-tnp"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if f"pid={daemon.process.pid}," not in line:
            continue
        for i, port in enumerate(servers.client_ports):
            if f":{port} " in line.split("users:")[0] + " ":
                return i
    return None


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


def wait_count(client, stream, want, seconds):
    """Waits until the stream holds `want` messages; the last count read."""
    end = time.time() + seconds
    count = None
    while time.time() < end:
        count = client.stream_count(stream)
        if count is not None and count >= want:
            return count
        time.sleep(0.2)
    return count


def check_cluster_kill():
    total = 200000
    servers = NatsServers(os.path.join(WORK, "cluster"), 3, 14222, 16222)
    servers.start()
    daemon = None
    try:
        client = NatsClient(servers.client_ports[0])
        client.add_stream("LOGS", ["logs.>"], replicas=3)
        daemon = Daemon("a", f"nats://{servers.urls()}/logs.%PROGRAMNAME%")
        conn = daemon.sender()
        sent = 0
        killed_at = restarted_at = None
        while sent < total:
            conn.sendall(b"".join(frame("seq", n) for n in range(sent, sent + 1000)))
            sent += 1000
            if sent == 60000:
                # The server the daemon publishes through: its connection
                # breaks, and the stream may lose its leader too.
                victim = connected_server(daemon, servers)
                if victim is None:
                    fail("(a) the daemon has no NATS connection")
                servers.kill(victim)
                killed_at = time.time()
                client.close()
                client = NatsClient(servers.client_ports[(victim + 1) % 3])
            if killed_at and not restarted_at and time.time() - killed_at > 3:
                servers.start(victim)
                restarted_at = time.time()
            # The memory queue holds 100 000: the sender keeps within it.
            if sent % 10000 == 0:
                end = time.time() + 60
                while time.time() < end:
                    count = client.stream_count("LOGS")
                    if count is not None and sent - count < 40000:
                        break
                    time.sleep(0.1)
        if not restarted_at:
            servers.start(victim)
        conn.close()
        count = wait_count(client, "LOGS", total, 120)
        if count != total:
            fail(f"(a) the stream holds {count} of {total} messages:\n" + read(daemon.own)[-3000:])
        got = numbers(client.read_stream("LOGS", total + 10), "seq")
        if len(got) != total or sorted(got) != list(range(total)):
            missing = set(range(total)) - set(got)
            fail(f"(a) {len(got)} read, {len(set(got))} distinct, {len(missing)} missing")
        if "connection lost" not in read(daemon.own):
            fail("(a) the lost connection was not reported:\n" + read(daemon.own))
        print(f"(a) {total} messages, the daemon's server of three killed and restarted: each stored once "
              f"({'in order' if got == list(range(total)) else 'not all in order'})")
        client.close()
    finally:
        if daemon:
            daemon.stop()
        servers.stop()


def check_outage():
    per_sender = 30000
    servers = NatsServers(os.path.join(WORK, "single"), 1, 24222, 26222)
    servers.start()
    daemon = None
    try:
        client = NatsClient(servers.client_ports[0])
        client.add_stream("LOGB", ["logb.>"], replicas=1)
        daemon = Daemon("b", f"nats://{servers.urls()}/logb.%PROGRAMNAME%")
        senders = {"senda": daemon.sender(), "sendb": daemon.sender()}
        start = time.time()
        down_at = up_at = None
        n = 0
        while n < per_sender:
            # A burst just before the kill: many messages in flight are cut off.
            step = 4000 if n >= per_sender // 3 and down_at is None else 500
            for tag, conn in senders.items():
                conn.sendall(b"".join(frame(tag, i) for i in range(n, n + step)))
            n += step
            if step > 500:
                time.sleep(0.05)
                servers.kill(0)
                down_at = time.time()
            time.sleep(0.1)  # 10 000 a second in all: 100 000 would fill the queue in the outage
            if down_at and up_at is None and time.time() - down_at >= 10:
                servers.start(0)
                up_at = time.time()
        if up_at is None:
            time.sleep(max(0.0, 10 - (time.time() - down_at)))
            servers.start(0)
        for conn in senders.values():
            conn.close()
        client.close()
        client = NatsClient(servers.client_ports[0])
        count = wait_count(client, "LOGB", 2 * per_sender, 120)
        if count != 2 * per_sender:
            fail(f"(b) the stream holds {count} of {2 * per_sender}:\n" + read(daemon.own)[-3000:])
        payloads = client.read_stream("LOGB", 2 * per_sender + 10)
        out_of_order = []
        for tag in senders:
            got = numbers(payloads, tag)
            if sorted(got) != list(range(per_sender)):
                fail(f"(b) {tag}: {len(got)} read, {len(set(got))} distinct, in order: {got == sorted(got)}")
            if got != list(range(per_sender)):
                first = next(i for i, (a, b) in enumerate(zip(got, range(per_sender))) if a != b)
                out_of_order.append(f"{tag} from index {first}: {got[first:first + 5]}")
        if out_of_order:
            fail(f"(b) order changed across the outage for {'; '.join(out_of_order)}")
        if "connection lost" not in read(daemon.own) or "connected again" not in read(daemon.own):
            fail("(b) the outage was not reported:\n" + read(daemon.own))
        print(f"(b) 2 x {per_sender} messages, the server down 10 s in the middle: each once"
              f", in order per sender ({time.time() - start:.1f} s)")
        client.close()
    finally:
        if daemon:
            daemon.stop()
        servers.stop()


check_cluster_kill()
check_outage()
shutil.rmtree(WORK, ignore_errors=True)
