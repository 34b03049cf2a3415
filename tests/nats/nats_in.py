#!/usr/bin/env python3
"""--nats-in against a real nats-server with JetStream, in a private network
namespace with its own store folder: json lines published into a stream land
in the per-host files of a writer daemon with their host and time, a
malformed body is counted, reported and never routed, and a message whose
file cannot be written is not acknowledged but comes again; two writers on one
durable consumer write each message once between them; a writer killed with
SIGKILL mid-stream leaves its unacknowledged messages to the other; a server
asking for TLS and a password is read with nats+tls://, --tls-ca and
--nats-auth, and refuses a writer without the password or trusting another CA.
Messages are published by a few-line NATS protocol client (PUB with a reply
subject, whose answer is JetStream's acknowledgement).
Usage: nats_in.py HVSYSLOGD"""
import atexit
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time

NAME = "NatsIn.stream_to_per_host_files_and_shared_consumer"

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_script import enter_private_network, fail, read_text as read, skip, wait_for  # noqa: E402
from tls_certificates import make_test_certificates  # noqa: E402

NATS_SERVER = shutil.which("nats-server") or "/usr/sbin/nats-server"
if not os.access(NATS_SERVER, os.X_OK):
    skip(NAME, "nats-server is not installed")
enter_private_network(NAME)
DAEMON = os.path.abspath(sys.argv[1])
WORK = tempfile.mkdtemp(prefix="hvnatsin-")
PORT = 4222


class Nats:
    """A NATS protocol client of a few lines: PUB, one reply inbox, PING."""

    def __init__(self, port, sign_in=None, tls_ca=None):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.buf = b""
        self.line()  # INFO
        if tls_ca:
            # The server's INFO comes in the clear, then TLS.
            context = ssl.create_default_context(cafile=tls_ca)
            self.sock = context.wrap_socket(self.sock, server_hostname="127.0.0.1")
        connect = {"verbose": False, "pedantic": False, "headers": True, **(sign_in or {})}
        self.sock.sendall(b"CONNECT " + json.dumps(connect).encode() + b"\r\nSUB _INBOX.t.* 1\r\n")
        self.replies = {}
        self.next_id = 0

    def line(self):
        while b"\r\n" not in self.buf:
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                fail("the NATS server closed the connection")
            self.buf += chunk
        line, _, self.buf = self.buf.partition(b"\r\n")
        return line

    def payload(self, n):
        while len(self.buf) < n + 2:
            self.buf += self.sock.recv(1 << 16)
        data, self.buf = self.buf[:n], self.buf[n + 2:]
        return data

    def read_one(self):
        """Reads one protocol line; keeps a reply's payload by its id."""
        line = self.line()
        if line.startswith(b"MSG "):
            parts = line.split()
            self.replies[parts[1].decode()] = self.payload(int(parts[-1]))
        elif line.startswith(b"HMSG "):
            parts = line.split()
            self.replies[parts[1].decode()] = self.payload(int(parts[-1]))[int(parts[-2]):]
        elif line == b"PING":
            self.sock.sendall(b"PONG\r\n")
        elif line.startswith(b"-ERR"):
            fail("NATS: " + line.decode())

    def pub(self, subject, body):
        """Publishes with a reply subject; the reply's id."""
        self.next_id += 1
        reply = f"_INBOX.t.{self.next_id}"
        self.sock.sendall(f"PUB {subject} {reply} {len(body)}\r\n".encode() + body + b"\r\n")
        return reply

    def wait(self, replies, seconds=30):
        end = time.time() + seconds
        while not all(r in self.replies for r in replies):
            if time.time() > end:
                fail(f"{sum(r not in self.replies for r in replies)} replies missing")
            self.read_one()
        return [json.loads(self.replies.pop(r)) for r in replies]

    def request(self, subject, body=b""):
        answer = self.wait([self.pub(subject, body)])[0]
        if "error" in answer:
            fail(f"{subject}: {answer['error']}")
        return answer

    def publish_acked(self, subject, bodies):
        """Publishes to a stream and waits for every acknowledgement."""
        for answer in self.wait([self.pub(subject, b) for b in bodies]):
            if "error" in answer or "seq" not in answer:
                fail(f"not stored: {answer}")


# Every process started here, killed when the test ends however it ends (a
# failure exits at once and would leave daemons and servers running).
STARTED = []


@atexit.register
def kill_started():
    for proc in STARTED:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def start_server(port=PORT, args=()):
    store = os.path.join(WORK, f"store{port}")
    log = os.path.join(WORK, f"nats-server{port}.log")
    proc = subprocess.Popen([NATS_SERVER, "-js", "-sd", store, "-a", "127.0.0.1", "-p", str(port), *args],
                            stdout=open(log, "wb"), stderr=subprocess.STDOUT)
    STARTED.append(proc)

    def up():
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            return False
    if not wait_for(up):
        fail("nats-server did not start:\n" + read(log))
    return proc


class Writer:
    """hvsyslogd reading the stream, one file per host in a folder of its own."""
    count = 0

    def __init__(self, stream, consumer, fmt=";json", args=(), servers=None, connected=None):
        Writer.count += 1
        self.dir = os.path.join(WORK, f"w{Writer.count}")
        os.makedirs(os.path.join(self.dir, "hosts"))
        with open(os.path.join(self.dir, "syslog.conf"), "w") as f:
            f.write(f"*.*\t{self.dir}/hosts/%HOSTNAME%.log{fmt}\n")
        self.out = os.path.join(self.dir, "out.txt")
        self.process = subprocess.Popen(
            [DAEMON, "--nats-in", f"{servers or f'nats://127.0.0.1:{PORT + 1},127.0.0.1:{PORT}'}/{stream}/{consumer}",
             *args], cwd=self.dir, stdout=open(self.out, "wb"), stderr=subprocess.STDOUT)
        STARTED.append(self.process)
        connected = connected or f"connected to nats://127.0.0.1:{PORT}"
        if not wait_for(lambda: connected in self.all_text() or self.process.poll() is not None):
            fail("the writer did not connect:\n" + read(self.out) + self.all_text())

    def files(self):
        folder = os.path.join(self.dir, "hosts")
        return {name: read(os.path.join(folder, name)) for name in os.listdir(folder)}

    def all_text(self):
        return "".join(self.files().values())

    def numbers(self, host):
        return [int(n) for n in re.findall(r"seq (\d+)", self.files().get(host + ".log", ""))]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(20)


def body(host, msg, time_text="2026-12-17T15:37:54.250+01:00", app="app", pid=7):
    return json.dumps({"received": "2026-12-17T15:37:55.000+01:00", "time": time_text, "host": host,
                       "from": "192.0.2.5", "facility": "local0", "facility_code": 16, "severity": "notice",
                       "severity_code": 5, "app": app, "pid": pid, "msgid": "", "sd": {}, "msg": msg}).encode()


def make_stream(nc, name, subjects):
    nc.request(f"$JS.API.STREAM.CREATE.{name}", json.dumps(
        {"name": name, "subjects": [subjects], "storage": "file", "num_replicas": 1}).encode())


def consumer_info(nc, stream, consumer):
    return nc.request(f"$JS.API.CONSUMER.INFO.{stream}.{consumer}")


def check_per_host_files(nc):
    """A writer makes its consumer; each host's lines land in its own file."""
    make_stream(nc, "HOSTS", "hosts.>")
    w = Writer("HOSTS", "files", args=("--stats-interval", "1"))
    try:
        nc.publish_acked("hosts.a", [body("web-1", f"seq {i}") for i in range(3)] +
                         [b"{not json", body("web-1", "bad time", time_text="yesterday"),
                          body("db.example.org", "seq 0", time_text="2026-01-02T03:04:05Z", app="post gres", pid=None)])
        if not wait_for(lambda: len(w.numbers("web-1")) == 3 and len(w.numbers("db.example.org")) == 1):
            fail("not every message was written:\n" + repr(w.files()))
        web = [json.loads(line) for line in w.files()["web-1.log"].splitlines()]
        db = json.loads(w.files()["db.example.org.log"])
        for record in web:
            if (record["host"], record["time"], record["from"], record["app"], record["pid"], record["facility_code"],
                    record["severity_code"]) != ("web-1", "2026-12-17T15:37:54.250000+01:00", "192.0.2.5", "app", 7, 16, 5):
                fail(f"fields not kept: {record}")
        if (db["host"], db["time"], db["app"], db["pid"]) != ("db.example.org", "2026-01-02T03:04:05+00:00", "post_gres",
                                                              None):
            fail(f"fields not kept: {db}")
        if "bad time" in w.all_text():
            fail("a body with a bad time was routed")
        if not wait_for(lambda: "refused that are no json line" in w.all_text()):
            fail("the malformed bodies were not reported:\n" + w.all_text())
        # Acknowledged or ended: nothing of the stream waits for this consumer.
        if not wait_for(lambda: (lambda i: i["num_ack_pending"] == 0 and i["num_pending"] == 0)(
                consumer_info(nc, "HOSTS", "files"))):
            fail(f"messages left unacknowledged: {consumer_info(nc, 'HOSTS', 'files')}")
        # A file that cannot be written: its message is handed back, not
        # acknowledged, and written once the file can be.
        os.mkdir(os.path.join(w.dir, "hosts", "blocked.log"))
        nc.publish_acked("hosts.a", [body("blocked", "seq 0")])
        if not wait_for(lambda: consumer_info(nc, "HOSTS", "files")["num_redelivered"] >= 1, 30):
            fail(f"a message whose line failed was not handed back: {consumer_info(nc, 'HOSTS', 'files')}")
        os.rmdir(os.path.join(w.dir, "hosts", "blocked.log"))
        if not wait_for(lambda: w.numbers("blocked") == [0], 30):
            fail("the message handed back was not written:\n" + repr(w.files()))
        if not wait_for(lambda: consumer_info(nc, "HOSTS", "files")["num_ack_pending"] == 0):
            fail(f"the message written late was not acknowledged: {consumer_info(nc, 'HOSTS', 'files')}")
        # The counters: 2 malformed, 5 acknowledged; the message handed back
        # was read and routed once more for each time it came again.
        def counters():
            found = re.findall(r" listener=nats:HOSTS/files messages=(\d+) bytes=\d+ malformed=(\d+) cut=0 "
                               r"routed=(\d+) acked=(\d+)", w.all_text())
            return [int(n) for n in found[-1]] if found else None
        if not wait_for(lambda: counters() and counters()[3] == 5, 10):
            fail(f"counters of the listener: {counters()}")
        read_count, malformed, routed, acked = counters()
        if malformed != 2 or read_count != routed + malformed or routed < 6:
            fail(f"counters of the listener: {counters()}")
        info = consumer_info(nc, "HOSTS", "files")["config"]
        if info.get("ack_policy") != "explicit" or info.get("durable_name") != "files":
            fail(f"the consumer made is not durable with explicit acknowledgements: {info}")
    finally:
        w.stop()
    print("json lines written to per-host files with their host, time and fields; 2 malformed bodies "
          "reported, not routed, and acknowledged for good; a line that failed handed back and written later")


def check_shared_consumer(nc):
    """Two writers on one durable consumer (ack wait 2 s, made here): each
    message once between them; then one killed mid-stream, and the other
    writes what it left unacknowledged."""
    make_stream(nc, "FLEET", "fleet.>")
    nc.request("$JS.API.CONSUMER.DURABLE.CREATE.FLEET.writers", json.dumps(
        {"stream_name": "FLEET", "config": {"durable_name": "writers", "ack_policy": "explicit",
                                            "ack_wait": 2_000_000_000, "max_ack_pending": 1024,
                                            "deliver_policy": "all"}}).encode())
    a, b = Writer("FLEET", "writers", ""), Writer("FLEET", "writers", "")
    total = 20000
    try:
        for chunk in range(0, total, 1000):
            nc.publish_acked("fleet.x", [body("h", f"seq {i}") for i in range(chunk, chunk + 1000)])
            time.sleep(0.05)
        if not wait_for(lambda: len(a.numbers("h")) + len(b.numbers("h")) >= total, 60):
            fail(f"{len(a.numbers('h')) + len(b.numbers('h'))} of {total} written")
        both = sorted(a.numbers("h") + b.numbers("h"))
        if both != list(range(total)):
            fail(f"not each message once: {len(both)} lines, {len(set(both))} distinct")
        if not a.numbers("h") or not b.numbers("h"):
            fail(f"one writer wrote all: {len(a.numbers('h'))} and {len(b.numbers('h'))}")
        shared = (len(a.numbers("h")), len(b.numbers("h")))

        second = list(range(total, 3 * total))
        killed_after = 0
        for chunk in range(0, len(second), 1000):
            nc.publish_acked("fleet.x", [body("h", f"seq {i}") for i in second[chunk:chunk + 1000]])
            if chunk == 10000:
                a.process.send_signal(signal.SIGKILL)
                a.process.wait()
                killed_after = len([n for n in a.numbers("h") if n >= total])
            time.sleep(0.05)
        if not wait_for(lambda: set(second) <= set(a.numbers("h")) | set(b.numbers("h")), 60):
            missing = set(second) - set(a.numbers("h")) - set(b.numbers("h"))
            fail(f"{len(missing)} messages lost after the kill, such as {sorted(missing)[:5]}")
        late = [n for n in a.numbers("h") + b.numbers("h") if n >= total]
        doubled = len(late) - len(set(late))
        if doubled > 256:
            fail(f"{doubled} messages written twice: more than the one batch the killed writer held")
    finally:
        a.stop()
        b.stop()
    print(f"{total} messages shared by two writers ({shared[0]} and {shared[1]}), each written once; "
          f"writer killed after {killed_after} lines of {len(second)}: all written, {doubled} written twice "
          f"(written by the killed writer but not yet acknowledged)")


def check_sign_in():
    """A server that asks for TLS and a user and password: a writer with
    nats+tls://, --tls-ca and --nats-auth reads the stream; one without the
    password, or trusting another CA, is refused and says why."""
    certs = os.path.join(WORK, "certs")
    os.mkdir(certs)
    make_test_certificates(certs)
    ca, other_ca = os.path.join(certs, "ca.pem"), os.path.join(certs, "otherca.pem")
    port = PORT + 10
    server = start_server(port, ["--user", "hv", "--pass", "s3cret-pw", "--tls", "--tlscert",
                                 os.path.join(certs, "server.pem"), "--tlskey", os.path.join(certs, "server.key")])
    auth = os.path.join(WORK, "nats.auth")
    with open(auth, "w") as f:
        f.write("user hv\npassword s3cret-pw\n")
    os.chmod(auth, 0o600)
    url = f"nats+tls://127.0.0.1:{port}"
    writers = []
    try:
        nc = Nats(port, {"user": "hv", "pass": "s3cret-pw"}, tls_ca=ca)
        make_stream(nc, "SAFE", "safe.>")
        good = Writer("SAFE", "reader", "", ("--tls-ca", ca, "--nats-auth", auth), url, "connected to tls://")
        writers.append(good)
        nc.publish_acked("safe.x", [body("h", f"seq {i}") for i in range(100)])
        if not wait_for(lambda: good.numbers("h") == list(range(100)), 30):
            fail(f"through TLS with a password: {len(good.numbers('h'))} of 100 written:\n" + good.all_text())
        # Refused: the reason is told, and nothing is read.
        for args, why in [(("--tls-ca", ca), "Authorization"), (("--tls-ca", other_ca, "--nats-auth", auth), "SSL")]:
            w = Writer("SAFE", "other", "", args, url, "cannot connect")
            writers.append(w)
            if w.process.poll() is not None or why.lower() not in w.all_text().lower():
                fail(f"{args}: not refused with a reason ({why}):\n" + read(w.out) + w.all_text())
            if w.numbers("h"):
                fail(f"{args}: read messages without a valid sign-in")
        # nats+tls:// without --tls-ca: the daemon does not start.
        refused = subprocess.run([DAEMON, "--nats-in", f"{url}/SAFE/reader", "--nats-auth", auth], cwd=good.dir,
                                 capture_output=True, text=True, timeout=20)
        if refused.returncode == 0 or "--tls-ca" not in refused.stdout + refused.stderr:
            fail(f"nats+tls:// without --tls-ca: exit {refused.returncode}: {refused.stdout}{refused.stderr}")
        if "s3cret-pw" in "".join(w.all_text() + read(w.out) for w in writers):
            fail("the password reached a message")
    finally:
        for w in writers:
            w.stop()
        server.terminate()
        server.wait(20)
    print("through TLS with a user and password: every message written; no password, or a CA that does not "
          "sign the server: refused with the reason; nats+tls:// without --tls-ca: no start")


server = start_server()
try:
    client = Nats(PORT)
    check_per_host_files(client)
    check_shared_consumer(client)
    check_sign_in()
finally:
    server.terminate()
    server.wait(20)
    shutil.rmtree(WORK, ignore_errors=True)
print(f"[       OK ] {NAME}")
