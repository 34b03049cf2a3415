"""nats-server processes for the JetStream tests and the bench: N servers on
loopback ports with JetStream, their own store folders and (N > 1) cluster
routes; one may be killed with SIGKILL and started again. A few lines of the
NATS text protocol make streams and read them back (Debian 12 has no
python3-nats)."""
import json
import os
import shutil
import signal
import socket
import subprocess
import time


class NatsServers:
    def __init__(self, folder, count=1, client_port=14222, cluster_port=16222):
        self.folder = folder
        self.count = count
        self.client_ports = [client_port + i for i in range(count)]
        self.cluster_ports = [cluster_port + i for i in range(count)]
        self.processes = [None] * count
        self.binary = shutil.which("nats-server")

    def urls(self):
        return ",".join(f"127.0.0.1:{p}" for p in self.client_ports)

    def start(self, index=None):
        for i in range(self.count) if index is None else [index]:
            store = os.path.join(self.folder, f"n{i}")
            os.makedirs(store, exist_ok=True)
            args = [self.binary, "-js", "-sd", store, "-a", "127.0.0.1", "-p", str(self.client_ports[i]),
                    "-n", f"n{i}"]
            if self.count > 1:
                routes = ",".join(f"nats://127.0.0.1:{p}" for p in self.cluster_ports)
                args += ["--cluster_name", "c1", "--cluster", f"nats://127.0.0.1:{self.cluster_ports[i]}",
                         "--routes", routes]
            log = open(os.path.join(self.folder, f"n{i}.log"), "ab")
            self.processes[i] = subprocess.Popen(args, stdout=log, stderr=log)
        for i in range(self.count) if index is None else [index]:
            if not self._wait_port(self.client_ports[i]):
                raise RuntimeError(f"nats-server n{i} did not listen")

    def kill(self, index, sig=signal.SIGKILL):
        process = self.processes[index]
        if process and process.poll() is None:
            process.send_signal(sig)
            process.wait()
        self.processes[index] = None

    def stop(self):
        for i in range(self.count):
            self.kill(i, signal.SIGTERM)

    @staticmethod
    def _wait_port(port, seconds=20):
        end = time.time() + seconds
        while time.time() < end:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return True
            except OSError:
                time.sleep(0.05)
        return False


class NatsClient:
    """The NATS text protocol, enough for JetStream API requests and pull
    fetches (one request at a time)."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.buffer = b""
        self._line()  # INFO
        self.sock.sendall(b'CONNECT {"verbose":false,"pedantic":false,"headers":true,"no_responders":true}\r\n'
                          b"SUB _INBOX.hv.> 1\r\nPING\r\n")
        while self._line() != b"PONG":
            pass
        self.next_inbox = 0

    def close(self):
        self.sock.close()

    def _fill(self):
        data = self.sock.recv(1 << 20)
        if not data:
            raise ConnectionError("NATS server closed the connection")
        self.buffer += data

    def _line(self):
        while b"\r\n" not in self.buffer:
            self._fill()
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line

    def _take(self, n):
        while len(self.buffer) < n + 2:
            self._fill()
        data, self.buffer = self.buffer[:n], self.buffer[n + 2:]
        return data

    def _message(self):
        """(subject, headers bytes, payload) of the next MSG or HMSG; the
        reply subject is kept in self.reply."""
        while True:
            line = self._line()
            if line == b"PING":
                self.sock.sendall(b"PONG\r\n")
                continue
            words = line.split()
            if not words or words[0] in (b"PONG", b"+OK"):
                continue
            if words[0] == b"-ERR":
                raise RuntimeError(line.decode())
            self.reply = words[3] if len(words) > (4 if words[0] == b"MSG" else 5) else b""
            if words[0] == b"MSG":
                return words[1], b"", self._take(int(words[-1]))
            if words[0] == b"HMSG":
                header_size, total = int(words[-2]), int(words[-1])
                data = self._take(total)
                return words[1], data[:header_size], data[header_size:]

    def request(self, subject, payload, seconds=10):
        self.next_inbox += 1
        inbox = f"_INBOX.hv.{self.next_inbox}"
        body = json.dumps(payload).encode() if not isinstance(payload, bytes) else payload
        self.sock.sendall(f"PUB {subject} {inbox} {len(body)}\r\n".encode() + body + b"\r\n")
        self.sock.settimeout(seconds)
        while True:
            got, headers, data = self._message()
            if got.decode() == inbox:
                if b" 503" in headers:
                    raise RuntimeError("no responders for " + subject)
                return json.loads(data) if data else {}

    def api(self, subject, payload, what, seconds=30):
        """A JetStream API request asked again until it is answered without
        an error: a fresh cluster, or one whose server was just killed and
        started again, answers nothing (or "temporarily unavailable") while
        it elects its leaders."""
        end = time.time() + seconds
        while True:
            try:
                reply = self.request(subject, payload)
                if "error" not in reply:
                    return reply
                error = reply["error"]
            except (RuntimeError, socket.timeout) as e:
                error = str(e)
            if time.time() > end:
                raise RuntimeError(f"cannot {what}: {error}")
            time.sleep(0.5)

    def add_stream(self, name, subjects, replicas=1, storage="file"):
        config = {"name": name, "subjects": subjects, "num_replicas": replicas, "storage": storage,
                  "duplicate_window": 120 * 10**9}
        return self.api(f"$JS.API.STREAM.CREATE.{name}", config, f"create stream {name}")

    def stream_count(self, name):
        try:
            reply = self.request(f"$JS.API.STREAM.INFO.{name}", b"")
        except (RuntimeError, socket.timeout):
            return None
        return reply.get("state", {}).get("messages")

    def read_stream(self, name, expected, batch=2000):
        """The payloads of the first `expected` messages, in stream order."""
        consumer = {"stream_name": name, "config": {"ack_policy": "none", "deliver_policy": "all",
                                                    "durable_name": "hvread", "max_ack_pending": -1}}
        self.api(f"$JS.API.CONSUMER.DURABLE.CREATE.{name}.hvread", consumer, f"read stream {name}")
        payloads = []
        end = time.time() + 60
        while len(payloads) < expected:
            self.next_inbox += 1
            inbox = f"_INBOX.hv.{self.next_inbox}"
            body = json.dumps({"batch": batch, "no_wait": True}).encode()
            self.sock.sendall(f"PUB $JS.API.CONSUMER.MSG.NEXT.{name}.hvread {inbox} {len(body)}\r\n".encode()
                              + body + b"\r\n")
            received = 0
            try:
                while received < batch:
                    got, headers, data = self._message()
                    if got.decode() == inbox:
                        break  # a status: 404 no messages, 408 request done
                    if not self.reply.startswith(b"$JS.ACK."):
                        continue
                    # Each message is delivered once (no acks): one that
                    # answers an earlier fetch counts as well.
                    payloads.append(data)
                    received += 1
            except socket.timeout:
                # The consumer's leader is being elected: ask again.
                if time.time() > end:
                    raise
                continue
            if received == 0:
                break
        return payloads
