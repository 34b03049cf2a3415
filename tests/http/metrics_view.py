#!/usr/bin/env python3
"""The HTTP view of the real hvsyslogd, in a private network namespace:
/metrics read by Prometheus's own text parser and /api/stats by json, their
counters checked against a known load (messages sent, kept from a rule by a
stop rule, failed by a rule whose file cannot be opened, read without a PRI);
the stats message of --stats-interval; the security headers; a request head
too large and one too slow closed; 500 idle connections held to the bound
while the daemon keeps logging; off loopback, start-up refused without
--http-token, a token file others may read refused, and a missing or wrong
token answered 401. Usage: metrics_view.py HVSYSLOGD"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

NAME = "HttpView.metrics_counted_and_guarded"


sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_script import enter_private_network, fail, free_udp_port, lines_of, skip, wait_for  # noqa: E402


def check(condition, text):
    if not condition:
        fail(text)


try:
    from prometheus_client.parser import text_string_to_metric_families
except ImportError:
    # Debian's package is in the system's Python, which may not be the first on PATH.
    if sys.executable != "/usr/bin/python3" and os.access("/usr/bin/python3", os.X_OK):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", os.path.abspath(__file__)] + sys.argv[1:])
    skip(NAME, "python3-prometheus-client is not installed")

enter_private_network(NAME)
# An address of this namespace that is not loopback.
subprocess.run(["ip", "addr", "add", "10.9.9.9/32", "dev", "lo"], check=True)
daemon = os.path.abspath(sys.argv[1])


def http_get(host, port, path, headers=""):
    """(status, headers text, body) of one GET."""
    with socket.create_connection((host, port), timeout=5) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\n{headers}\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    status = int(head.split(b" ")[1])
    return status, head.decode(), body.decode()


def start(work, args, env=None):
    proc = subprocess.Popen([daemon] + args, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            env=dict(os.environ, **(env or {})))
    return proc


def wait_listening(proc):
    """The port of the HTTP view from the listening lines."""
    while True:
        line = proc.stdout.readline().decode()
        check(line, "the daemon ended before it listened")
        if line.startswith(" Listening HTTP "):
            return int(line.rsplit(":", 1)[1])


def samples(text):
    """{(name, frozenset(labels)): value} from the Prometheus parser."""
    out = {}
    for family in text_string_to_metric_families(text):
        for s in family.samples:
            out[(s.name, frozenset(s.labels.items()))] = s.value
    return out


def stop(proc):
    proc.terminate()
    proc.wait(timeout=10)


with tempfile.TemporaryDirectory() as work:
    udp = free_udp_port()
    with open(f"{work}/blocked", "w") as f:
        f.write("a file where the rule wants a folder\n")
    # Rule 1 stops local1 before rule 2; rule 4's file cannot be opened.
    with open(f"{work}/syslog.conf", "w") as f:
        f.write(f"local1.* stop\nlocal1.* {work}/l1.log\nlocal0.* {work}/l0.log\n"
                f"local2.* {work}/blocked/%HOSTNAME%.log\nsyslog.* {work}/own.log\n")
    hv = start(work, ["-f", "syslog.conf", "--udp", f"127.0.0.1:{udp}", "--http", ":0", "--stats-interval", "1"],
               {"HVSYSLOGD_TEST_HTTP_HEADER_MS": "500"})
    port = wait_listening(hv)

    sent = [b"<134>Dec 17 15:37:54 h1 app: zero %d" % i for i in range(20)]  # local0.info
    sent += [b"<142>Dec 17 15:37:54 h1 app: one %d" % i for i in range(5)]  # local1.info
    sent += [b"<150>Dec 17 15:37:54 h1 app: two %d" % i for i in range(3)]  # local2.info
    sent += [b"no pri at all %d" % i for i in range(2)]
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        for datagram in sent:
            s.sendto(datagram, ("127.0.0.1", udp))
    check(wait_for(lambda: len(lines_of(f"{work}/l0.log")) == 20), "local0 lines not logged")
    listener = f"udp:127.0.0.1:{udp}"

    status, head, body = http_get("127.0.0.1", port, "/metrics")
    check(status == 200, f"/metrics: {status}")
    for header in ("Content-Security-Policy: default-src 'none'", "X-Content-Type-Options: nosniff"):
        check(header in head, f"/metrics lacks {header}:\n{head}")
    m = samples(body)

    def value(name, **labels):
        key = (name, frozenset(labels.items()))
        check(key in m, f"no sample {name}{labels} in\n{body}")
        return m[key]

    check(value("hvsyslogd_messages_received_total", listener=listener) == len(sent), "messages received")
    check(value("hvsyslogd_bytes_received_total", listener=listener) == sum(map(len, sent)), "bytes received")
    check(value("hvsyslogd_messages_malformed_total", listener=listener) == 2, "malformed")
    check(value("hvsyslogd_messages_cut_total", listener=listener) == 0, "cut")
    check(value("hvsyslogd_kernel_drops_total", listener=listener) == 0, "kernel drops")
    rule = "hvsyslogd_rule_messages_total"
    check(value(rule, rule="2", action="file", result="matched") == 0, "the stop rule let local1 through")
    check(value(rule, rule="3", action="file", result="matched") == 20, "rule 3 matched")
    check(value(rule, rule="3", action="file", result="written") == 20, "rule 3 written")
    check(value(rule, rule="3", action="file", result="failed") == 0, "rule 3 failed")
    check(value(rule, rule="4", action="file", result="matched") == 3, "rule 4 matched")
    check(value(rule, rule="4", action="file", result="written") == 0, "rule 4 written")
    # Its lines are held by path and meet the folder in one failed write (or
    # one each, should the drain end between them): every line is lost.
    check(1 <= value(rule, rule="4", action="file", result="failed") <= 3, "rule 4 failed")
    check(value(rule, rule="4", action="file", result="lost") == 3, "rule 4 lost")
    check(value("hvsyslogd_sender_messages_total", sender="127.0.0.1") == len(sent), "sender messages")
    check(abs(value("hvsyslogd_sender_last_seen_seconds", sender="127.0.0.1") - time.time()) < 30, "last seen")

    status, head, body = http_get("127.0.0.1", port, "/api/stats")
    stats = json.loads(body)
    check(status == 200 and "application/json" in head, "/api/stats")
    check({"listener": listener, "messages": 30} .items() <= stats["listeners"][0].items(), f"json: {body}")
    check([r["lost"] for r in stats["rules"] if r["rule"] == "4"] == [3], f"json rules: {body}")

    check(wait_for(lambda: any(b"stats: uptime=" in l for l in lines_of(f"{work}/own.log")), 5),
          "no stats message in own.log")
    line = next(l for l in lines_of(f"{work}/own.log") if b"stats: uptime=" in l).decode()
    check(f"listener={listener} messages=30 bytes={sum(map(len, sent))} malformed=2" in line, line)
    check("rule=3 action=file matched=20 written=20 failed=0 lost=0" in line, line)

    check(http_get("127.0.0.1", port, "/nothing")[0] == 404, "unknown path")
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(b"POST /metrics HTTP/1.1\r\n\r\n")
        check(s.recv(100).startswith(b"HTTP/1.1 405"), "POST not refused")

    # A head larger than 8 KiB, and one not ended within the deadline, are closed.
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        try:
            s.sendall(b"GET /metrics HTTP/1.1\r\nX: " + b"a" * 9000 + b"\r\n\r\n")
            reply = s.recv(100)
        except ConnectionResetError:
            reply = b""
        check(reply == b"" or reply.startswith(b"HTTP/1.1 431"), f"oversize: {reply!r}")
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(b"GET /metrics HTTP/1.1\r\n")
        began = time.time()
        check(s.recv(100) == b"" and time.time() - began < 3, "slow head not closed")

    # 500 idle connections: the daemon holds at most its bound of them and
    # goes on logging and answering.
    def daemon_sockets():
        fds = os.listdir(f"/proc/{hv.pid}/fd")
        return sum(1 for fd in fds if os.readlink(f"/proc/{hv.pid}/fd/{fd}").startswith("socket:"))

    before = daemon_sockets()
    idle = [socket.create_connection(("127.0.0.1", port), timeout=5) for _ in range(500)]
    time.sleep(0.3)  # shorter than the head deadline
    held = daemon_sockets() - before
    check(held <= 64, f"{held} idle connections held")
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.sendto(b"<134>Dec 17 15:37:54 h1 app: after the flood", ("127.0.0.1", udp))
    check(wait_for(lambda: len(lines_of(f"{work}/l0.log")) == 21, 5), "not logged during the flood")
    check(http_get("127.0.0.1", port, "/metrics")[0] == 200, "no answer during the flood")
    for s in idle:
        s.close()
    stop(hv)

    # Off loopback: a token is required, read from a file only its owner reads.
    token_file = f"{work}/token"
    with open(token_file, "w") as f:
        f.write("s3cret-token\n")
    os.chmod(token_file, 0o644)
    refused = subprocess.run([daemon, "-f", "syslog.conf", "--udp", "127.0.0.1:0", "--http", "10.9.9.9:0"],
                             cwd=work, capture_output=True, timeout=20)
    out = (refused.stdout + refused.stderr).decode()
    check(refused.returncode == 9 and "--http-token" in out, f"no token: {refused.returncode} {out}")
    refused = subprocess.run([daemon, "-f", "syslog.conf", "--udp", "127.0.0.1:0", "--http", "10.9.9.9:0",
                              "--http-token", token_file], cwd=work, capture_output=True, timeout=20)
    out = (refused.stdout + refused.stderr).decode()
    check(refused.returncode == 9 and "other users" in out, f"open token file: {refused.returncode} {out}")
    os.chmod(token_file, 0o600)
    hv = start(work, ["-f", "syslog.conf", "--udp", "127.0.0.1:0", "--http", "10.9.9.9:0", "--http-token", token_file])
    port = wait_listening(hv)
    check(http_get("10.9.9.9", port, "/metrics")[0] == 401, "no token")
    check(http_get("10.9.9.9", port, "/metrics", "Authorization: Bearer s3cret-tokeN\r\n")[0] == 401, "wrong token")
    check(http_get("10.9.9.9", port, "/metrics", "Authorization: Bearer s3cret\r\n")[0] == 401, "short token")
    check(http_get("10.9.9.9", port, "/metrics", "Authorization: Bearer s3cret-token\r\n")[0] == 200, "token")
    stop(hv)
print(f"[       OK ] {NAME}")
