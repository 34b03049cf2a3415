#!/usr/bin/env python3
"""The real hvsyslogd's --tls listener against real TLS clients, with
certificates made here by `openssl`: Python's ssl client and `openssl
s_client` send framed messages that reach the log, and so does rsyslog's
OpenSSL driver when rsyslog-openssl is installed; a table of clients that
must be refused (a client that does not trust the server, a client
certificate from another CA, an expired one, none where one is required, a
name or a fingerprint not on the list, TLS 1.0 and 1.1, plain text) each
closed, reported with OpenSSL's reason and never logged as a message; a
flood of connections that never end their handshake all closed within the
(shortened) bound while UDP logging goes on, RSS bounded; and a key file
others may read refused at start-up with its name.
Runs in a private network namespace. Usage: tls_reception.py HVSYSLOGD"""
import os
import re
import resource
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import warnings

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_script import enter_private_network, fail, wait_for  # noqa: E402
from tls_certificates import make_test_certificates  # noqa: E402

enter_private_network("TlsReception.clients_refusals_and_flood")
DAEMON = os.path.abspath(sys.argv[1])
WORK = tempfile.mkdtemp(prefix="hvtls-")


def F(name):
    return os.path.join(WORK, name)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except FileNotFoundError:
        return ""


def make_certificates():
    make_test_certificates(WORK)


class Daemon:
    """hvsyslogd with one TLS and one UDP listener, logging to its own file."""
    count = 0

    def __init__(self, peers="anon", extra=(), env=None, key="server.key"):
        Daemon.count += 1
        self.dir = F(f"d{Daemon.count}")
        os.mkdir(self.dir)
        self.log = os.path.join(self.dir, "all.log")
        with open(os.path.join(self.dir, "syslog.conf"), "w") as f:
            f.write(f"*.*\t{self.log}\n")
        self.out = os.path.join(self.dir, "out.txt")
        args = [DAEMON, "--tls", "127.0.0.1:0", "--udp", "127.0.0.1:0", "--tls-cert", F("server.pem"),
                "--tls-key", F(key), "--tls-ca", F("ca.pem"), "--tls-peers", peers] + list(extra)
        with open(self.out, "wb") as out:
            self.process = subprocess.Popen(args, cwd=self.dir, stdout=out, stderr=subprocess.STDOUT,
                                            env=dict(os.environ, **(env or {})))
        self.tls_port = self.udp_port = None

    def wait_listening(self):
        if not wait_for(lambda: " Listening TLS port " in read(self.out) or self.process.poll() is not None):
            fail("no TLS port line: " + read(self.out))
        out = read(self.out)
        m = re.search(r" Listening TLS port (\d+)", out)
        if not m:
            fail("the daemon did not start: " + out)
        self.tls_port = int(m.group(1))
        self.udp_port = int(re.search(r" Listening port (\d+)", out).group(1))
        return self

    def stop(self):
        self.process.terminate()
        self.process.wait(10)

    def wait_log(self, text, seconds=10):
        return wait_for(lambda: text in read(self.log), seconds)


def client_context(cert=None, trust="ca.pem", version=None):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.load_verify_locations(F(trust))
    if cert:
        context.load_cert_chain(F(cert + ".pem"), F(cert + ".key"))
    if version:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            context.minimum_version = version
            context.maximum_version = version
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
    return context


def send_tls(port, payload, **kwargs):
    """Sends the payload over TLS and waits for the server to close or for
    two seconds; errors of a refused client are expected and kept quiet."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as raw:
            with client_context(**kwargs).wrap_socket(raw, server_hostname="localhost") as s:
                s.sendall(payload)
                s.settimeout(2)
                try:
                    s.recv(1)
                except (socket.timeout, ssl.SSLError, OSError):
                    pass
        return None
    except (ssl.SSLError, OSError) as e:
        return e


def framed(text):
    data = text.encode()
    return f"{len(data)} ".encode() + data


def check_clients():
    """Python's ssl and openssl s_client reach the log under each rule that
    accepts them, with both framings."""
    client_print = read(F("client.sha256")).strip()
    for peers, cert in (("anon", None), ("ca", "client"), ("name:*.example.net,other", "client"),
                        (f"sha256:{client_print}", "client")):
        d = Daemon(peers).wait_listening()
        try:
            tag = re.sub(r"[^a-z0-9]", "", peers[:8])
            error = send_tls(d.tls_port, framed(f"<13>Dec 17 10:00:00 h app: python {tag} counted") +
                             f"<13>Dec 17 10:00:00 h app: python {tag} line\n".encode(), cert=cert)
            if error:
                fail(f"python client under {peers}: {error}")
            args = ["openssl", "s_client", "-connect", f"127.0.0.1:{d.tls_port}", "-CAfile", F("ca.pem"),
                    "-verify_return_error", "-quiet", "-no_ign_eof"]
            if cert:
                args += ["-cert", F(cert + ".pem"), "-key", F(cert + ".key")]
            subprocess.run(args, input=f"<13>Dec 17 10:00:00 h app: s_client {tag} line\n".encode(),
                           capture_output=True, timeout=10)
            for text in (f"python {tag} counted", f"python {tag} line", f"s_client {tag} line"):
                if not d.wait_log(text):
                    fail(f"{peers}: \"{text}\" not logged:\n" + read(d.log))
            if "failed" in read(d.log):
                fail(f"{peers}: a failure reported for accepted clients:\n" + read(d.log))
        finally:
            d.stop()
    print("python ssl and openssl s_client logged under anon, ca, name and sha256")


RSYSLOG_OSSL = "/usr/lib/x86_64-linux-gnu/rsyslog/lmnsd_ossl.so"


def check_rsyslog():
    """rsyslog's OpenSSL driver as the TLS client: it checks our certificate
    and name and presents its own, which `--tls-peers ca` requires."""
    if not os.path.exists(RSYSLOG_OSSL):
        print("rsyslog-openssl is not installed: rsyslog as a TLS client is skipped")
        return
    d = Daemon("ca").wait_listening()
    rs_dir = F("rsyslog")
    os.mkdir(rs_dir)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        rport = probe.getsockname()[1]
    with open(os.path.join(rs_dir, "rsyslog.conf"), "w") as f:
        f.write(f'global(workDirectory="{rs_dir}" DefaultNetstreamDriver="ossl"\n'
                f'  DefaultNetstreamDriverCAFile="{F("ca.pem")}"\n'
                f'  DefaultNetstreamDriverCertFile="{F("client.pem")}"\n'
                f'  DefaultNetstreamDriverKeyFile="{F("client.key")}")\n'
                'module(load="imudp")\n'
                f'input(type="imudp" address="127.0.0.1" port="{rport}")\n'
                f'*.* action(type="omfwd" target="127.0.0.1" port="{d.tls_port}" protocol="tcp"\n'
                '  StreamDriver="ossl" StreamDriverMode="1" StreamDriverAuthMode="x509/name"\n'
                '  StreamDriverPermittedPeers="localhost")\n')
    rsyslog = subprocess.Popen(["rsyslogd", "-n", "-f", os.path.join(rs_dir, "rsyslog.conf"),
                                "-i", os.path.join(rs_dir, "rsyslog.pid")], cwd=rs_dir,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        if not wait_for(lambda: f":{rport:04X} " in read("/proc/net/udp")):
            fail("rsyslogd does not listen")
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
            for i in range(3):
                u.sendto(f"<13>Dec 17 10:00:00 h app: through rsyslog {i}".encode(), ("127.0.0.1", rport))
        for i in range(3):
            if not d.wait_log(f"through rsyslog {i}"):
                rsyslog.terminate()
                fail("rsyslog's TLS forward not logged:\n" + read(d.log) + rsyslog.communicate()[0].decode())
        if "failed" in read(d.log):
            fail("a failure reported for rsyslog:\n" + read(d.log))
    finally:
        rsyslog.terminate()
        rsyslog.wait(10)
        d.stop()
    print("rsyslog (ossl driver, x509/name, client certificate) logged through --tls-peers ca")


def plain_text(port, payload):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(payload)
        s.settimeout(3)
        try:
            while s.recv(4096):
                pass
        except OSError:
            pass


def check_refusals():
    """Each refused client: closed, reported once with OpenSSL's reason,
    its message never logged."""
    stranger_print = read(F("stranger.sha256")).strip()
    cases = [
        ("client does not trust the server", "anon", dict(trust="otherca.pem"), "alert unknown ca"),
        ("client certificate from another CA", "ca", dict(cert="stranger"), "certificate verify failed"),
        ("expired client certificate", "ca", dict(cert="expired"), "certificate verify failed"),
        ("no client certificate where ca is required", "ca", dict(), "peer did not return a certificate"),
        ("a name not matching", "name:relay*.example.net", dict(cert="client"),
         'certificate name "client.example.net" is not permitted'),
        ("a fingerprint not on the list", f"sha256:{stranger_print}", dict(cert="client"),
         "fingerprint sha256:"),
        ("TLS 1.1", "anon", dict(version=ssl.TLSVersion.TLSv1_1), "unsupported protocol"),
        ("TLS 1.0", "anon", dict(version=ssl.TLSVersion.TLSv1), "unsupported protocol"),
        ("plain text", "anon", None, "TLS handshake with 127.0.0.1 failed: "),
    ]
    for number, (what, peers, client, reason) in enumerate(cases):
        d = Daemon(peers).wait_listening()
        try:
            secret = f"refused{number} secret"
            payload = f"<13>Dec 17 10:00:00 h app: {secret}\n".encode()
            if client is None:
                plain_text(d.tls_port, payload)
            else:
                send_tls(d.tls_port, payload, **client)
            if not d.wait_log("TLS handshake with 127.0.0.1 failed: "):
                fail(f"{what}: no failure reported:\n" + read(d.log))
            log = read(d.log)
            report = re.search(r"TLS handshake with 127\.0\.0\.1 failed: .*", log).group(0)
            if reason not in report:
                fail(f"{what}: reported \"{report}\", expected the reason \"{reason}\"")
            # UDP still works and ends up after anything the refused peer could have produced.
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
                u.sendto(f"<13>Dec 17 10:00:00 h app: after{number}".encode(), ("127.0.0.1", d.udp_port))
            if not d.wait_log(f"after{number}"):
                fail(f"{what}: UDP message after the refusal not logged")
            if secret in read(d.log):
                fail(f"{what}: the refused client's message was logged:\n" + read(d.log))
            print(f"refused {what}: {report}")
        finally:
            d.stop()


def rss_kib(pid):
    for line in read(f"/proc/{pid}/status").splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def check_flood():
    """2 000 connections that never end their handshake (half send one byte
    of a ClientHello): all closed within the bound, UDP logged meanwhile."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 8192)), hard))
    bound_ms = 1000  # reported as "1 s"
    d = Daemon("anon", extra=["--max-tcp-per-host", "0"],
               env={"HVSYSLOGD_TEST_TLS_HANDSHAKE_MS": str(bound_ms)}).wait_listening()
    try:
        rss_before = rss_kib(d.process.pid)
        sockets = []
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        start = time.time()
        for i in range(2000):
            s = socket.create_connection(("127.0.0.1", d.tls_port), timeout=5)
            if i % 2:
                s.sendall(b"\x16")
            sockets.append(s)
            if i % 100 == 0:
                udp.sendto(f"<13>Dec 17 10:00:00 h app: during flood {i // 100}".encode(), ("127.0.0.1", d.udp_port))
        rss_peak = rss_kib(d.process.pid)
        opened = time.time() - start
        for s in sockets:
            s.setblocking(False)
        # Every connection ends (EOF or reset) within the bound after the last
        # one opened, plus the sweep's tenth and some slack for the machine.
        open_left = set(range(len(sockets)))

        def all_closed():
            for i in list(open_left):
                try:
                    if sockets[i].recv(16) == b"":
                        open_left.discard(i)
                except BlockingIOError:
                    pass
                except OSError:
                    open_left.discard(i)
            return not open_left

        if not wait_for(all_closed, bound_ms / 1000 + 4):
            fail(f"{len(open_left)} of 2000 unfinished handshakes still open")
        closed_after = time.time() - start
        for i in range(20):
            if not d.wait_log(f"during flood {i}", 5):
                fail(f"UDP message {i} sent during the flood not logged")
        log = read(d.log)
        if "the TLS handshake did not end within 1 s" not in log:
            fail("the handshake deadline was not reported:\n" + log)
        for s in sockets:
            s.close()
        growth = rss_peak - rss_before
        if growth > 64 * 1024:
            fail(f"RSS grew {growth} KiB with 2000 handshakes pending")
        print(f"flood: 2000 connections opened in {opened:.1f} s, all closed {closed_after:.1f} s after the first; "
              f"RSS {rss_before} -> {rss_peak} KiB; UDP logged meanwhile")
    finally:
        d.stop()


def check_key_mode():
    """A key file others may read stops start-up with its name."""
    with open(F("server.key"), "rb") as f:
        key = f.read()
    with open(F("open.key"), "wb") as f:
        f.write(key)
    os.chmod(F("open.key"), 0o644)
    d = Daemon("anon", key="open.key")
    code = d.process.wait(10)
    out = read(d.out)
    if code != 9 or F("open.key") not in out or "may be read by other users" not in out:
        fail(f"a key of mode 0644: exit {code}, output: {out}")
    print("a key of mode 0644 stops start-up: " + out.strip().splitlines()[-1])


try:
    make_certificates()
    check_clients()
    check_rsyslog()
    check_refusals()
    check_flood()
    check_key_mode()
finally:
    subprocess.run(["rm", "-rf", WORK])
