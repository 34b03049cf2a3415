#!/usr/bin/env python3
"""The HTTP view's message API on the real hvsyslogd, in a private network
namespace: /api/messages with each filter and its limit; the history ring
held to --http-history; /api/stream (Server-Sent Events) with a filter, a
message that looks like an SSE frame arriving as one event, the bound on
streams; a client that never reads its stream dropped and counted while
every message still reaches the file; an idle stream kept alive; the token taken from /?token= into an
HttpOnly SameSite=Strict cookie that the API accepts. Usage: view_api.py HVSYSLOGD"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

NAME = "HttpView.messages_api_and_streams"

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_script import enter_private_network, fail, free_udp_port, lines_of, start_http_daemon, wait_for  # noqa: E402

enter_private_network(NAME)
daemon = os.path.abspath(sys.argv[1])


def check(condition, text):
    if not condition:
        fail(text)


def http_get(port, path, headers=""):
    """(status, headers text, body bytes) of one GET."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\n{headers}\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    return int(head.split(b" ")[1]), head.decode(), body


def messages(port, query=""):
    status, _, body = http_get(port, "/api/messages" + query)
    check(status == 200, f"/api/messages{query}: {status} {body[:200]!r}")
    return json.loads(body)["messages"]


def stop(proc):
    proc.terminate()
    proc.wait(timeout=10)


class Stream:
    """A client of /api/stream that reads its events."""

    def __init__(self, port, query="", headers=""):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.sendall(f"GET /api/stream{query} HTTP/1.1\r\nHost: x\r\n{headers}\r\n".encode())
        self.data = b""
        while b"\r\n\r\n" not in self.data:
            chunk = self.sock.recv(65536)
            check(chunk, "stream closed before its head")
            self.data += chunk
        self.head, _, self.data = self.data.partition(b"\r\n\r\n")

    def events(self, count, seconds=5):
        """The data of the next `count` events (fewer when time runs out)."""
        end = time.time() + seconds
        found = []
        while len(found) < count and time.time() < end:
            while b"\n\n" in self.data and len(found) < count:
                frame, _, self.data = self.data.partition(b"\n\n")
                data = [l[6:] for l in frame.split(b"\n") if l.startswith(b"data: ")]
                if data:
                    found.append(json.loads(b"\n".join(data)))
            if len(found) < count:
                self.sock.settimeout(max(0.01, end - time.time()))
                try:
                    chunk = self.sock.recv(65536)
                except socket.timeout:
                    break
                if not chunk:
                    break
                self.data += chunk
        return found

    def close(self):
        self.sock.close()


with tempfile.TemporaryDirectory() as work:
    udp = free_udp_port()
    with open(f"{work}/syslog.conf", "w") as f:
        f.write(f"*.* {work}/all.log\n")
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)

    def send(lines):
        for line in lines:
            sender.sendto(line, ("127.0.0.1", udp))

    # --- Filters and the limit of /api/messages, and the ring's bound.
    hv, port = start_http_daemon(daemon, work, ["-f", "syslog.conf", "--udp", f"127.0.0.1:{udp}", "--http", ":0",
                                                "--http-history", "50", "--message-host"])
    live = Stream(port, "?host=beta")
    check("200 OK" in live.head.decode() and "text/event-stream" in live.head.decode(), live.head.decode())
    table = [
        b"<134>Dec 17 15:37:54 alpha sshd[1]: accepted key for root",  # local0.info
        b"<131>Dec 17 15:37:54 alpha cron[2]: job failed",             # local0.err
        b"<38>Dec 17 15:37:54 beta sshd[3]: session opened",           # auth.info
        b"<36>Dec 17 15:37:54 beta kernel: disk warning",              # auth.warning
        b"<38>Dec 17 15:37:54 beta app: line one\n\ndata: {\"id\":0}\n\nevent: x",
    ]
    send(table)
    check(wait_for(lambda: len(messages(port)) == 5, 5), f"history: {messages(port)}")
    cases = [
        ("", 5),
        ("?host=alpha", 2),
        ("?host=alph", 0),               # a host is named whole
        ("?program=sshd", 2),
        ("?facility=16", 2),
        ("?facility=4&severity=4", 1),   # auth, warning and more urgent
        ("?facility=4&severity=6", 3),
        ("?severity=3", 1),              # err and more urgent
        ("?text=warning", 1),
        ("?text=data%3A+%7B", 1),        # "data: {" decoded from the query
        ("?host=beta&program=sshd", 1),
        ("?limit=2", 2),
    ]
    for query, count in cases:
        got = messages(port, query)
        check(len(got) == count, f"{query}: {len(got)} messages, not {count}: {got} of {messages(port)}")
    newest = messages(port, "?limit=2")
    check([m["program"] for m in newest] == ["kernel", "app"], f"limit keeps the newest, oldest first: {newest}")
    for query in ("?limit=0", "?limit=x", "?severity=8", "?facility=24"):
        check(http_get(port, "/api/messages" + query)[0] == 400, f"{query} not refused")
    # The SSE-looking text arrives as one event with its line breaks intact.
    events = live.events(4)
    check([e["text"] for e in events] == ["sshd[3]: session opened", "kernel: disk warning",
                                          "app: line one\n\ndata: {\"id\":0}\n\nevent: x"] and
          len(events) == 3, f"stream events: {events}")
    check(events[0]["host"] == "beta" and events[0]["facility"] == 4 and events[0]["severity"] == 6, str(events[0]))
    live.close()

    send([b"<134>Dec 17 15:37:54 alpha app: ring %d" % i for i in range(120)])
    check(wait_for(lambda: messages(port, "?limit=1")[0]["text"] == "app: ring 119", 5), "ring not filled")
    kept = messages(port, "?limit=10000")
    check(len(kept) == 50 and kept[0]["text"] == "app: ring 70", f"ring kept {len(kept)}, first {kept[0]}")
    stats = json.loads(http_get(port, "/api/stats")[2])
    check(stats["view"]["history_messages"] == 50, f"stats view: {stats['view']}")
    check(all("text" in r for r in stats["rules"]) and stats["rules"][0]["text"] == f"*.* {work}/all.log",
          f"rule texts: {stats['rules']}")

    # At most 16 streams at once; the next is refused.
    streams = [Stream(port) for _ in range(16)]
    extra = Stream(port)
    check(extra.head.startswith(b"HTTP/1.1 503"), f"17th stream: {extra.head!r}")
    extra.close()
    for s in streams:
        s.close()
    check(wait_for(lambda: json.loads(http_get(port, "/api/stats")[2])["view"]["streams"] == 0, 5),
          "closed streams still counted")

    # A client that never reads: dropped and counted once its buffer is full,
    # while every message still reaches the file.
    slow = socket.socket()
    slow.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    slow.connect(("127.0.0.1", port))
    slow.sendall(b"GET /api/stream HTTP/1.1\r\nHost: x\r\n\r\n")
    check(wait_for(lambda: json.loads(http_get(port, "/api/stats")[2])["view"]["streams"] == 1, 5), "no stream")
    before = len(lines_of(f"{work}/all.log"))
    total = 20000
    text = b"x" * 900
    for i in range(0, total, 200):
        send([b"<134>Dec 17 15:37:54 alpha flood: %d %s" % (n, text) for n in range(i, i + 200)])
        time.sleep(0.01)
    check(wait_for(lambda: len(lines_of(f"{work}/all.log")) - before == total, 20),
          f"{len(lines_of(f'{work}/all.log')) - before} of {total} flood lines logged")
    view = json.loads(http_get(port, "/api/stats")[2])["view"]
    check(view["streams_dropped"] == 1 and view["streams"] == 0, f"slow client not dropped: {view}")
    rss_kib = int(next(l for l in open(f"/proc/{hv.pid}/status") if l.startswith("VmRSS:")).split()[1])
    check(rss_kib < 100 * 1024, f"RSS {rss_kib} KiB")
    slow.close()
    stop(hv)

    # --- The token: the page's address carries it once into a cookie.
    token_file = f"{work}/token"
    with open(token_file, "w") as f:
        f.write("s3cret-token\n")
    os.chmod(token_file, 0o600)
    hv, port = start_http_daemon(daemon, work, ["-f", "syslog.conf", "--udp", f"127.0.0.1:{udp}", "--http", ":0",
                                                "--http-token", token_file])
    for path in ("/", "/view.js", "/api/messages", "/api/stream", "/?token=wrong", "/?token=s3cret-tokeN"):
        check(http_get(port, path)[0] == 401, f"{path} without the token")
    status, head, _ = http_get(port, "/?token=s3cret-token")
    check(status == 303 and "Location: /\r\n" in head, f"token redirect: {status} {head}")
    cookie = next(l for l in head.split("\r\n") if l.startswith("Set-Cookie: "))
    check("HttpOnly" in cookie and "SameSite=Strict" in cookie, cookie)
    jar = cookie[len("Set-Cookie: "):].split(";")[0]
    check(http_get(port, "/api/messages", f"Cookie: other=1; {jar}\r\n")[0] == 200, "cookie refused")
    check(http_get(port, "/api/messages", "Cookie: hvsyslogd_token=s3cret\r\n")[0] == 401, "part of the token")
    check(http_get(port, "/api/messages", "Authorization: Bearer s3cret-token\r\n")[0] == 200, "bearer refused")
    s = Stream(port, "", f"Cookie: {jar}\r\n")
    check(s.head.startswith(b"HTTP/1.1 200"), f"stream with cookie: {s.head!r}")
    # An idle stream gets a comment within the keep-alive interval (15 s),
    # and nothing a browser would take for a message.
    s.sock.settimeout(20)
    began = time.time()
    while b": keep-alive\n\n" not in s.data and time.time() - began < 20:
        s.data += s.sock.recv(4096)
    check(s.data == b"retry: 2000\n\n: keep-alive\n\n" and time.time() - began < 16,
          f"idle stream after {time.time() - began:.1f} s: {s.data!r}")
    s.close()
    stop(hv)
print("view_api: all checks passed")
