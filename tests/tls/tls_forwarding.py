#!/usr/bin/env python3
"""The real hvsyslogd forwarding with "@@tls://host:port" to another real
hvsyslogd listening with --tls, with certificates made here by `openssl`:
numbered messages arrive once and in order, by name and by address, also
when the sender is stopped at once after them (the orderly flush); a server
whose certificate comes from another CA, or names another host, gets no
message (a plain TCP listener in its place sees no message text in the
clear) and the sender reports the reason; a TLS rule without --tls-ca is
refused at start-up and by --check, naming the line; a server pinned by
--tls-server-fingerprint is trusted without --tls-ca, one not pinned is
refused; TLS options nothing uses are warned about; rsyslog's OpenSSL
imtcp receives too when rsyslog-openssl is installed.
Runs in a private network namespace. Usage: tls_forwarding.py HVSYSLOGD"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_script import enter_private_network, fail, wait_for  # noqa: E402
from tls_certificates import make_test_certificates  # noqa: E402

enter_private_network("TlsForwarding.delivery_and_refusals")
DAEMON = os.path.abspath(sys.argv[1])
WORK = tempfile.mkdtemp(prefix="hvtlsfwd-")
RSYSLOG_OSSL = "/usr/lib/x86_64-linux-gnu/rsyslog/lmnsd_ossl.so"


def F(name):
    return os.path.join(WORK, name)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except FileNotFoundError:
        return ""


class Daemon:
    """hvsyslogd in a folder of its own with one rule line, logging all to
    all.log too; `args` chooses its listeners."""
    count = 0

    def __init__(self, args, rule=None):
        Daemon.count += 1
        self.dir = F(f"d{Daemon.count}")
        os.mkdir(self.dir)
        self.log = os.path.join(self.dir, "all.log")
        with open(os.path.join(self.dir, "syslog.conf"), "w") as f:
            f.write(f"*.*\t{self.log}\n" + (rule + "\n" if rule else ""))
        self.out = os.path.join(self.dir, "out.txt")
        with open(self.out, "wb") as out:
            self.process = subprocess.Popen([DAEMON] + args, cwd=self.dir, stdout=out, stderr=subprocess.STDOUT)

    def port(self, kind):
        if not wait_for(lambda: f" Listening {kind}port " in read(self.out) or self.process.poll() is not None):
            fail(f"no {kind}port line: " + read(self.out))
        m = re.search(f" Listening {kind}port (\\d+)", read(self.out))
        if not m:
            fail("the daemon did not start: " + read(self.out))
        return int(m.group(1))

    def stop(self):
        self.process.terminate()
        self.process.wait(20)


def receiver(cert):
    d = Daemon(["--tls", "127.0.0.1:0", "--tls-cert", F(cert + ".pem"), "--tls-key", F(cert + ".key")])
    return d, d.port("TLS ")


def sender(target):
    d = Daemon(["-h", "--udp", "127.0.0.1:0", "--tls-ca", F("ca.pem")], f"*.*\t@@tls://{target}")
    return d, d.port("")


def send_numbered(udp_port, tag, count):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        for i in range(count):
            s.sendto(f"<13>Dec 17 10:00:00 h app: {tag} {i:05d}".encode(), ("127.0.0.1", udp_port))
            if i % 50 == 49:
                time.sleep(0.01)  # UDP into the sender: no loss before the part under test


def numbers(log, tag):
    return [int(n) for n in re.findall(f"{tag} (\\d{{5}})", read(log))]


def check_delivery():
    """By name and by address; the sender stopped right after the last
    message still delivers every one (the flush at the end)."""
    for host, count in (("localhost", 2000), ("127.0.0.1", 300)):
        r, tls_port = receiver("server")
        s, udp_port = sender(f"{host}:{tls_port}")
        tag = "to" + host.replace(".", "")
        try:
            send_numbered(udp_port, tag, count)
            wait_for(lambda: len(re.findall(f"{tag} \\d{{5}}", read(s.log))) == count, 10)
            s.stop()
            if not wait_for(lambda: len(numbers(r.log, tag)) >= count, 20):
                fail(f"{host}: {len(numbers(r.log, tag))} of {count} arrived:\n" + read(s.log)[-2000:])
            if numbers(r.log, tag) != list(range(count)):
                fail(f"{host}: not every message once and in order")
            if "suspended" in read(s.log):
                fail(f"{host}: the sender reported a failure:\n" + read(s.log)[-2000:])
        finally:
            if s.process.poll() is None:
                s.stop()
            r.stop()
    print("2000 messages by name and 300 by address arrived once, in order, the last flushed at the end")


class PlainListener:
    """A TCP listener that keeps what arrives (as a plain-text server would)."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen()
        self.port = self.sock.getsockname()[1]
        self.data = b""
        self.connections = 0
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.connections += 1
            conn.settimeout(1)
            try:
                while chunk := conn.recv(65536):
                    self.data += chunk
            except OSError:
                pass
            conn.close()


def check_refusals():
    """Servers the sender must not trust: a failed connection, reported with
    the reason, retried; never a message, never plain text."""
    for name, cert, reason in (("another CA", "stranger", "unable to get local issuer certificate"),
                               ("a wrong name", "client", "hostname mismatch")):
        r, tls_port = receiver(cert)
        s, udp_port = sender(f"localhost:{tls_port}")
        try:
            send_numbered(udp_port, "secret", 5)
            if not wait_for(lambda: reason in read(s.log), 15):
                fail(f"{name}: no report of \"{reason}\":\n" + read(s.log))
            if "secret" in read(r.log):
                fail(f"{name}: a message reached the server:\n" + read(r.log))
            if "TLS handshake with 127.0.0.1 failed" not in read(r.log):
                fail(f"{name}: the server saw no failed handshake:\n" + read(r.log))
        finally:
            s.stop()
            r.stop()
    plain = PlainListener()
    s, udp_port = sender(f"localhost:{plain.port}")
    try:
        send_numbered(udp_port, "secret", 5)
        if not wait_for(lambda: plain.connections >= 2 and "TLS handshake" in read(s.log), 15):
            fail("a plain-text server: no retried, reported handshake failure:\n" + read(s.log))
        if b"secret" in plain.data:
            fail("a message went out in the clear")
    finally:
        s.stop()
    print("another CA, a wrong name and a plain-text server: refused, reported, retried, nothing in the clear")


def fingerprint(name):
    with open(F(name + ".sha256")) as f:
        return f.read().strip()  # "AB:CD:...", as openssl prints it


def check_pinned():
    """--tls-server-fingerprint: a pinned server is trusted with no --tls-ca
    (its certificate from another CA, naming another host); a server whose
    certificate is not pinned is refused even though it chains to --tls-ca
    and names the host, reported as a TLS target, and gets no message."""
    server_pin = fingerprint("server").replace(":", "").lower()
    for name, cert, ca, delivered in (("pinned", "stranger", False, True),
                                      ("not pinned", "server", True, False)):
        r, tls_port = receiver(cert)
        args = ["-h", "--udp", "127.0.0.1:0", "--tls-server-fingerprint", "LocalHost=" + fingerprint("stranger")]
        s = Daemon(args + (["--tls-ca", F("ca.pem")] if ca else []), f"*.*\t@@tls://localhost:{tls_port}")
        udp_port = s.port("")
        try:
            send_numbered(udp_port, "pinned", 50)
            if delivered:
                if not wait_for(lambda: len(numbers(r.log, "pinned")) >= 50, 15) or \
                        numbers(r.log, "pinned") != list(range(50)):
                    fail(f"{name}: not every message once and in order:\n" + read(s.log)[-2000:])
            else:
                report = f"TLS forwarding to localhost:{tls_port} suspended"
                reason = f"server certificate fingerprint sha256:{server_pin} is not pinned"
                if not wait_for(lambda: report in read(s.log) and reason in read(s.log), 15):
                    fail(f"{name}: no report \"{report}...{reason}\":\n" + read(s.log))
                if "pinned" in read(r.log):
                    fail(f"{name}: a message reached the server:\n" + read(r.log))
        finally:
            s.stop()
            r.stop()
    print("a pinned server took 50 messages without --tls-ca; one not pinned was refused and reported")


def check_unused_options():
    """TLS options that no listener or rule uses: a warning naming each, at
    start-up and from --check, the exit status unchanged."""
    cases = (
        (["--tls-cert", F("server.pem"), "--tls-key", F("server.key"), "--tls-ca", F("ca.pem"),
          "--tls-peers", "ca"], None, ["--tls-cert", "--tls-key", "--tls-ca", "--tls-peers"]),
        # A TLS rule uses the files, but --tls-peers is for listeners only.
        (["--tls-ca", F("ca.pem"), "--tls-peers", "ca"], "*.*\t@@tls://localhost:6514", ["--tls-peers"]),
        # A pinned rule needs no CA; a pin for a host no rule names is ignored.
        (["--tls-ca", F("ca.pem"), "--tls-server-fingerprint", "localhost=" + fingerprint("stranger"),
          "--tls-server-fingerprint", "elsewhere=" + fingerprint("server")], "*.*\t@@tls://localhost:6514",
         ["--tls-ca", "--tls-server-fingerprint for \"elsewhere\""]),
        (["--tls", "127.0.0.1:0", "--tls-cert", F("server.pem"), "--tls-key", F("server.key"),
          "--tls-ca", F("ca.pem"), "--tls-peers", "ca"], None, []),
    )
    for args, rule, named in cases:
        for check in (True, False):
            d = Daemon(["-h", "--udp", "127.0.0.1:0"] + args + (["--check"] if check else []), rule)
            if check:
                code = d.process.wait(10)
                if code != 0:
                    fail(f"{args} --check: exit {code}:\n{read(d.out)}")
            else:
                d.port("")
            warnings = [line for line in read(d.out).splitlines() if "hvsyslogd: warning: --tls" in line]
            if not check:
                # Through the rules too, as the daemon's other warnings.
                wait_for(lambda: read(d.log).count(" is ignored") >= len(named), 5)
                if read(d.log).count(" is ignored") != len(named):
                    fail(f"{args}: not every warning logged:\n{read(d.log)}")
                d.stop()
            if len(warnings) != len(named) or any(not any(n in w for w in warnings) for n in named):
                fail(f"{args} (check {check}): warnings {warnings}, expected ones naming {named}")
    print("unused TLS options: a warning naming each, at start-up and from --check, exit status unchanged")


def check_needs_ca():
    """A TLS rule without --tls-ca stops start-up and fails --check, naming the line."""
    for extra in ([], ["--check"]):
        d = Daemon(["-h", "--udp", "127.0.0.1:0"] + extra, "*.*\t@@tls://localhost:6514")
        code = d.process.wait(10)
        out = read(d.out)
        if code == 0 or "syslog.conf:2:" not in out or "--tls-ca" not in out:
            fail(f"{extra}: exit {code} without naming the line and --tls-ca:\n{out}")
    # -f before --tls-ca: the rule still finds its CA.
    d = Daemon(["-h", "-f", "syslog.conf", "--tls-ca", F("ca.pem"), "--check"], "*.*\t@@tls://localhost:6514")
    if d.process.wait(10) != 0:
        fail("-f before --tls-ca: refused:\n" + read(d.out))
    print("a TLS rule without --tls-ca: refused at start-up and by --check, naming the line")


def check_rsyslog():
    """rsyslog's OpenSSL imtcp as the receiver."""
    if not os.path.exists(RSYSLOG_OSSL):
        print("rsyslog-openssl is not installed: rsyslog as a TLS receiver is skipped")
        return
    rs_dir = F("rsyslog")
    os.mkdir(rs_dir)
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        rport = probe.getsockname()[1]
    rs_log = os.path.join(rs_dir, "got.log")
    with open(os.path.join(rs_dir, "rsyslog.conf"), "w") as f:
        f.write(f'global(workDirectory="{rs_dir}" DefaultNetstreamDriverCAFile="{F("ca.pem")}"\n'
                f'  DefaultNetstreamDriverCertFile="{F("server.pem")}"\n'
                f'  DefaultNetstreamDriverKeyFile="{F("server.key")}")\n'
                'module(load="imtcp" StreamDriver.Name="ossl" StreamDriver.Mode="1" StreamDriver.AuthMode="anon")\n'
                f'input(type="imtcp" address="127.0.0.1" port="{rport}")\n'
                f'*.* action(type="omfile" file="{rs_log}")\n')
    rsyslog = subprocess.Popen(["rsyslogd", "-n", "-f", os.path.join(rs_dir, "rsyslog.conf"),
                                "-i", os.path.join(rs_dir, "rsyslog.pid")], cwd=rs_dir,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    s = None
    try:
        def listening():
            with socket.socket() as c:
                return c.connect_ex(("127.0.0.1", rport)) == 0
        if not wait_for(listening, 15):
            fail("rsyslogd does not listen")
        s, udp_port = sender(f"localhost:{rport}")
        send_numbered(udp_port, "rsyslog", 200)
        if not wait_for(lambda: len(numbers(rs_log, "rsyslog")) >= 200, 20):
            fail(f"rsyslog got {len(numbers(rs_log, 'rsyslog'))} of 200:\n" + read(s.log)[-2000:])
        if numbers(rs_log, "rsyslog") != list(range(200)):
            fail("rsyslog: not every message once and in order")
    finally:
        if s:
            s.stop()
        rsyslog.terminate()
        rsyslog.wait(10)
    print("rsyslog's OpenSSL imtcp received 200 messages in order")


make_test_certificates(WORK)
check_needs_ca()
check_unused_options()
check_delivery()
check_refusals()
check_pinned()
check_rsyslog()
print("[       OK ] TlsForwarding.delivery_and_refusals")
