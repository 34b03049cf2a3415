#!/usr/bin/env python3
"""JetStream publish throughput of the nats:// action against a publisher
that does nothing else (hv_nats_publisher: the same C client, asynchronous
publication, the same window of 4 096), in one run: into a one-replica
file-stored stream on one nats-server, and into a three-replica one on a
three-node cluster. The daemon gets COUNT numbered messages over TCP at
once (its memory queue holds them) and is timed from the first byte sent
to the moment the stream holds them all; the publisher publishes as many
bodies of the daemon's body size and waits for every acknowledgement.
With --drain N instead: the drain rate of a backlog into a one-replica
stream when its server comes back, from the disk queue (--queue-dir, N
messages queued while the server was down) and from the memory queue (at
most 90 000: it holds 100 000), timed from the first message the stream
holds to the last, so that the client's reconnect pause does not count.
Runs in a private network namespace (as root).
Usage: jetstream_bench.py [--build build/plain] [--count 90000] [--rounds 3] [--drain 200000]"""
import argparse
import base64
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from e2e_script import enter_private_network, read_text as read, wait_for  # noqa: E402
from nats_cluster import NatsClient, NatsServers  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "plain"))
parser.add_argument("--count", type=int, default=90000)
parser.add_argument("--rounds", type=int, default=3)
parser.add_argument("--drain", type=int, default=0)
args = parser.parse_args()
enter_private_network("jetstream_bench")
DAEMON = os.path.abspath(os.path.join(args.build, "daemon", "hvsyslogd"))
PUBLISHER = os.path.abspath(os.path.join(args.build, "bench", "hv_nats_publisher"))
WORK = tempfile.mkdtemp(prefix="hvjsbench-")


def wait_stream(client, want, seconds=300):
    end = time.time() + seconds
    while time.time() < end:
        count = client.stream_count("BENCH")
        if count is not None and count >= want:
            return time.time()
        time.sleep(0.02)
    raise SystemExit(f"the stream never held {want} messages")


def run_daemon(servers, client, round_no, held):
    folder = os.path.join(WORK, f"d{len(os.listdir(WORK))}")
    os.mkdir(folder)
    with open(os.path.join(folder, "syslog.conf"), "w") as f:
        f.write(f"user.*\tnats://{servers.urls()}/bench.hv\nsyslog.*\t{folder}/own.log\n")
    out = os.path.join(folder, "out.txt")
    with open(out, "wb") as o:
        daemon = subprocess.Popen([DAEMON, "--tcp", "127.0.0.1:0", "--state-dir", folder], cwd=folder,
                                  stdout=o, stderr=subprocess.STDOUT)
    wait_for(lambda: " Listening TCP port " in read(out))
    port = int(re.search(r" Listening TCP port (\d+)", read(out)).group(1))
    frames = []
    for n in range(args.count):
        text = f"<13>Dec 17 10:00:00 h bench: round {round_no} message {n:08d} {'x' * 60}".encode()
        frames.append(str(len(text)).encode() + b" " + text)
    data = b"".join(frames)
    # One message first: the connection is up before the clock starts.
    with socket.create_connection(("127.0.0.1", port)) as s:
        first = b"5 <13>x"
        s.sendall(first)
        wait_stream(client, held + 1, 30)
        start = time.time()
        s.sendall(data)
        done = wait_stream(client, held + 1 + args.count)
    daemon.terminate()
    daemon.wait(30)
    return args.count / (done - start), held + 1 + args.count


def body_size(client, seq):
    reply = client.request("$JS.API.STREAM.MSG.GET.BENCH", {"seq": seq})
    return len(base64.b64decode(reply["message"]["data"]))


def run_publisher(servers, client, size, held):
    run = subprocess.run([PUBLISHER, f"nats://127.0.0.1:{servers.client_ports[0]}", "bench.ref",
                          str(args.count), str(size), "4096"], capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit("hv_nats_publisher failed: " + run.stderr)
    out = run.stdout
    wait_stream(client, held + args.count, 30)
    return float(re.search(r": (\d+) msg/s", out).group(1)), held + args.count


def measure(label, count, replicas, base_port):
    # Ports below the ephemeral range: no client connection can hold one.
    servers = NatsServers(os.path.join(WORK, label), count, base_port, base_port + 1000)
    servers.start()
    try:
        client = NatsClient(servers.client_ports[0])
        client.add_stream("BENCH", ["bench.>"], replicas=replicas)
        held = 0
        hv_rates, ref_rates = [], []
        size = None
        for r in range(args.rounds):
            rate, held = run_daemon(servers, client, r, held)
            hv_rates.append(rate)
            if size is None:
                size = body_size(client, 2)
            rate, held = run_publisher(servers, client, size, held)
            ref_rates.append(rate)
        client.close()
    finally:
        servers.stop()
    hv, ref = statistics.median(hv_rates), statistics.median(ref_rates)
    print(f"{label}: body {size} bytes, {args.count} messages x {args.rounds} rounds; "
          f"hvsyslogd {hv:,.0f} msg/s (runs {', '.join(f'{x:,.0f}' for x in hv_rates)}), "
          f"publisher {ref:,.0f} msg/s (runs {', '.join(f'{x:,.0f}' for x in ref_rates)}); ratio {hv / ref:.2f}")


def drain(label, count, queue, base_port):
    """Seconds from the first to the last of `count` queued messages stored."""
    folder = os.path.join(WORK, label)
    os.mkdir(folder)
    servers = NatsServers(os.path.join(folder, "nats"), 1, base_port, base_port + 1000)
    servers.start()
    client = NatsClient(base_port)
    client.add_stream("BENCH", ["bench.>"], replicas=1)
    client.close()
    servers.stop()  # the stream stays in the store folder
    log = os.path.join(folder, "all.log")
    with open(os.path.join(folder, "syslog.conf"), "w") as f:
        f.write(f"user.*\tnats://{servers.urls()}/bench.hv\nuser.*\t{log}\nsyslog.*\t{folder}/own.log\n")
    out = os.path.join(folder, "out.txt")
    extra = ["--queue-dir", os.path.join(folder, "queue")] if queue == "disk" else []
    with open(out, "wb") as o:
        daemon = subprocess.Popen([DAEMON, "--tcp", "127.0.0.1:0", "--state-dir", folder] + extra, cwd=folder,
                                  stdout=o, stderr=subprocess.STDOUT)
    wait_for(lambda: " Listening TCP port " in read(out))
    port = int(re.search(r" Listening TCP port (\d+)", read(out)).group(1))
    with socket.create_connection(("127.0.0.1", port)) as s:
        for first in range(0, count, 10000):
            s.sendall(b"".join(str(len(t)).encode() + b" " + t for t in (
                f"<13>Dec 17 10:00:00 h bench: message {n:08d} {'x' * 60}".encode()
                for n in range(first, min(count, first + 10000)))))
    if not wait_for(lambda: read(log).count("\n") >= count, 300):
        raise SystemExit(f"{label}: the daemon logged {read(log).count(chr(10))} of {count}")
    servers.start()
    client = NatsClient(base_port)
    try:
        while not client.stream_count("BENCH"):
            time.sleep(0.01)
        start = time.time()
        done = wait_stream(client, count, 600)
    finally:
        client.close()
        daemon.terminate()
        daemon.wait(30)
        servers.stop()
    return done - start


if args.drain:
    print("load average before:", open("/proc/loadavg").read().split()[:3])
    disk = [drain(f"disk{r}", args.drain, "disk", 17222 + r) for r in range(args.rounds)]
    memory_count = min(args.drain, 90000)
    memory = [drain(f"memory{r}", memory_count, "memory", 18222 + r) for r in range(args.rounds)]
    d, m = args.drain / statistics.median(disk), memory_count / statistics.median(memory)
    print(f"drain into a one-replica stream: disk queue {args.drain} messages, {d:,.0f} msg/s "
          f"(runs {', '.join(f'{args.drain / x:,.0f}' for x in disk)}); memory queue {memory_count} messages, "
          f"{m:,.0f} msg/s (runs {', '.join(f'{memory_count / x:,.0f}' for x in memory)}); ratio {d / m:.2f}")
    print("load average after:", open("/proc/loadavg").read().split()[:3])
    sys.exit(0)

print("load average before:", open("/proc/loadavg").read().split()[:3])
measure("one replica, file storage, one server", 1, 1, 11222)
measure("three replicas, file storage, three-node cluster", 3, 3, 13222)
print("load average after:", open("/proc/loadavg").read().split()[:3])
