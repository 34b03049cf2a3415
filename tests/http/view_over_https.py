#!/usr/bin/env python3
"""The HTTP view over TLS (--https) on the real hvsyslogd, in a private
network namespace, with certificates made here by `openssl`: Python's ssl
client, trusting the test CA, reads the page, /api/messages, /metrics and a
live stream of a burst of messages whole; the token's cookie is marked
Secure; a plain HTTP request and a client that never ends its handshake are
closed while the view keeps answering; start-up refused without the
certificate, with --http beside --https, and with a key others may read.
Usage: view_over_https.py HVSYSLOGD"""
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time

NAME = "HttpView.over_https"

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_script import enter_private_network, fail, free_udp_port, lines_of, wait_for  # noqa: E402
from tls_certificates import make_test_certificates  # noqa: E402

enter_private_network(NAME)
daemon = os.path.abspath(sys.argv[1])


def check(condition, text):
    if not condition:
        fail(text)


def start(work, args):
    """hvsyslogd with `args`; the process and the port of its HTTPS view."""
    proc = subprocess.Popen([daemon] + args, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    while True:
        line = proc.stdout.readline().decode()
        if not line:
            fail("the daemon ended before it listened")
        if line.startswith(" Listening HTTPS "):
            return proc, int(line.rsplit(":", 1)[1])


def refused(work, args):
    """The output of a start-up that must fail."""
    run = subprocess.run([daemon] + args, cwd=work, capture_output=True, text=True, timeout=10)
    check(run.returncode != 0, f"{args} started")
    return run.stdout + run.stderr


with tempfile.TemporaryDirectory() as work:
    make_test_certificates(work)
    trust = ssl.create_default_context(cafile=f"{work}/ca.pem")

    def connect(port):
        raw = socket.create_connection(("127.0.0.1", port), timeout=10)
        return trust.wrap_socket(raw, server_hostname="localhost")

    def get(port, path, headers=""):
        """(status, head, body) of one GET over TLS."""
        with connect(port) as s:
            s.sendall(f"GET {path} HTTP/1.1\r\nHost: localhost\r\n{headers}\r\n".encode())
            data = b""
            try:
                while chunk := s.recv(65536):
                    data += chunk
            except ssl.SSLEOFError:
                pass  # closed without close_notify: the reply is whole (Connection: close)
        head, _, body = data.partition(b"\r\n\r\n")
        return int(head.split(b" ")[1]), head.decode(), body

    udp = free_udp_port()
    with open(f"{work}/syslog.conf", "w") as f:
        f.write(f"*.* {work}/all.log\n")
    tls = ["--tls-cert", "server.pem", "--tls-key", "server.key"]
    token_file = f"{work}/token"
    with open(token_file, "w") as f:
        f.write("tls-token\n")
    os.chmod(token_file, 0o600)
    hv, port = start(work, ["-f", "syslog.conf", "--udp", f"127.0.0.1:{udp}", "--https", ":0", "--message-host",
                            "--http-token", token_file] + tls)
    bearer = "Authorization: Bearer tls-token\r\n"

    status, head, body = get(port, "/", bearer)
    check(status == 200 and "text/html" in head and b"view.js" in body, f"page: {status} {head}")
    check(get(port, "/api/messages")[0] == 401, "no token over TLS")
    status, head, _ = get(port, "/?token=tls-token")
    cookie = next((l for l in head.split("\r\n") if l.startswith("Set-Cookie: ")), "")
    check(status == 303 and "HttpOnly" in cookie and "SameSite=Strict" in cookie and "; Secure" in cookie,
          f"token cookie over TLS: {status} {cookie!r}")

    # A live stream over TLS carries every message of a burst, in order.
    stream = connect(port)
    stream.sendall(f"GET /api/stream?host=burst HTTP/1.1\r\nHost: localhost\r\n{bearer}\r\n".encode())
    data = b""
    while b"\r\n\r\n" not in data:
        data += stream.recv(65536)
    check(data.startswith(b"HTTP/1.1 200") and b"text/event-stream" in data, f"stream head: {data[:300]!r}")
    data = data.partition(b"\r\n\r\n")[2]
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    total = 5000
    for i in range(0, total, 100):
        for n in range(i, i + 100):
            sender.sendto(b"<134>Dec 17 15:37:54 burst app: n=%d %s" % (n, b"y" * 200), ("127.0.0.1", udp))
        time.sleep(0.002)
    events = []
    stream.settimeout(10)
    while len(events) < total:
        chunk = stream.recv(65536)
        if not chunk:
            break
        data += chunk
        *frames, data = data.split(b"\n\n")
        events += [json.loads(f[6:]) for f in frames if f.startswith(b"data: ")]
    got = [int(e["text"].split("n=")[1].split()[0]) for e in events]
    check(got == list(range(total)), f"stream over TLS: {len(got)} of {total} events, first {got[:3]}")
    stream.close()

    status, _, body = get(port, "/metrics", bearer)
    check(status == 200 and b"\nhvsyslogd_http_streams_dropped_total 0\n" in body,
          f"metrics over TLS: {status} {body[:300]!r}")
    check(wait_for(lambda: len(lines_of(f"{work}/all.log")) >= total, 10), "burst not logged")

    # Plain HTTP to the HTTPS port, and a handshake never finished: closed,
    # and the view still answers.
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
        s.settimeout(10)
        reply = b""
        try:
            while chunk := s.recv(65536):
                reply += chunk
        except ConnectionResetError:
            pass
        check(b"hvsyslogd_" not in reply and not reply.startswith(b"HTTP/1.1 200"), f"plain HTTP answered: {reply!r}")
    idle = socket.create_connection(("127.0.0.1", port), timeout=10)
    idle.sendall(b"\x16\x03\x01")  # the start of a record, never finished
    check(get(port, "/api/stats", bearer)[0] == 200, "view stuck behind an unfinished handshake")
    idle.close()
    hv.terminate()
    hv.wait(timeout=10)

    # Start-up refusals, each naming what is at fault.
    base = ["-f", "syslog.conf", "--udp", f"127.0.0.1:{udp}"]
    out = refused(work, base + ["--https", ":0"])
    check("--https" in out and "--tls-cert" in out, f"no certificate: {out}")
    out = refused(work, base + ["--https", ":0", "--http", ":0"] + tls)
    check("--http or --https" in out, f"both: {out}")
    shutil.copy(f"{work}/server.key", f"{work}/open.key")
    os.chmod(f"{work}/open.key", 0o644)
    out = refused(work, base + ["--https", ":0", "--tls-cert", "server.pem", "--tls-key", "open.key"])
    check("open.key" in out, f"key others may read: {out}")
print("view_over_https: all checks passed")
