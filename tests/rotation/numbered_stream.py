"""Built-in rotation of the real hvsyslogd under a steady stream of numbered
messages, in a private network namespace: with --rotate-size 64K and
--rotate-compress, every number is found exactly once across the current
file and the rotated ones, every line whole, the rotated files valid gzip
and numbered newest first; per-host files (%HOSTNAME%) rotate each on its
own and keep --rotate-keep files; --rotate-daily rotates a file last
written yesterday at its next write. With --wine RUNNER the daemon is the
Windows program run under Wine (RUNNER is tools/wine-run.sh with its
prefix) and the sender stays on Linux.
Usage: numbered_stream.py HVSYSLOGD [--wine RUNNER PREFIX]"""
import gzip
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import zlib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_script import enter_private_network, fail, free_udp_port, wait_for  # noqa: E402

NAME = "Rotation.numbered_stream_and_hosts"
enter_private_network(NAME)
daemon = os.path.abspath(sys.argv[1])
wine = sys.argv[3:5] if len(sys.argv) >= 5 and sys.argv[2] == "--wine" else None
LINE = re.compile(rb"^\w{3} [ \d]\d \d\d:\d\d:\d\d (\S+) rot: seq=(\d{6}) (x*) end\r?$")
PAD = "x" * 40


def check(condition, text):
    if not condition:
        fail(text)


def log_path(work, name):
    """The path of a log file as the daemon's configuration names it."""
    path = os.path.join(work, name)
    return "Z:" + path.replace("/", "\\") if wine else path


def start(work, args):
    """The daemon, listening for TCP on a port chosen here (the port line of
    a program under Wine reaches the test only at its end)."""
    port = free_udp_port()
    command = [daemon, "-f", "syslog.conf", "--message-host", "--tcp", f"127.0.0.1:{port}"] + args
    env = dict(os.environ)
    if wine:
        command = [wine[0], wine[1]] + command
        env["HV_WINE_OWN_SERVER"] = "1"  # a Wine server inside this network namespace
    proc = subprocess.Popen(command, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            env=env, start_new_session=True)

    end = time.time() + 120  # Wine may first make its prefix
    while time.time() < end:
        if proc.poll() is not None:
            fail("the daemon ended: " + proc.stdout.read().decode(errors="replace"))
        try:
            return proc, socket.create_connection(("127.0.0.1", port), timeout=5)
        except OSError:
            time.sleep(0.1)
    fail("the daemon does not listen")


def stop(proc):
    os.killpg(proc.pid, signal.SIGINT)
    try:
        proc.wait(60)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    return proc.stdout.read().decode(errors="replace")


def send(sock, host, numbers):
    """LF-framed messages, each "seq=NNNNNN", in chunks of a few hundred."""
    batch = []
    for n in numbers:
        batch.append(f"<13>Dec 18 03:00:00 {host} rot: seq={n:06d} {PAD} end\n")
        if len(batch) == 200:
            sock.sendall("".join(batch).encode())
            batch = []
    if batch:
        sock.sendall("".join(batch).encode())


def rotated(work, base):
    """{number: path} of the rotated files of a log file."""
    found = {}
    for name in os.listdir(work):
        m = re.fullmatch(re.escape(base) + r"\.(\d+)(\.gz)?", name)
        if m:
            check(int(m.group(1)) not in found, f"{base}.{m.group(1)} is there plain and compressed")
            found[int(m.group(1))] = os.path.join(work, name)
    return found


def read_lines(path):
    if path.endswith(".gz"):
        try:
            with gzip.open(path, "rb") as f:
                data = f.read()
        except (OSError, EOFError, zlib.error) as e:
            fail(f"{path} is no valid gzip file: {e}")
    else:
        with open(path, "rb") as f:
            data = f.read()
    check(data == b"" or data.endswith(b"\n"), f"{path} ends inside a line")
    return data.splitlines()


def numbers_in(path, host):
    out = []
    for line in read_lines(path):
        if b" hvsyslogd[" in line:
            continue  # the daemon's own lines ("exiting on signal 2")
        m = LINE.match(line)
        check(m is not None and m.group(3) == PAD.encode(), f"{path}: a line not whole: {line[:120]!r}")
        check(m.group(1) == host.encode(), f"{path}: a line of {m.group(1)!r} in the file of {host}")
        out.append(int(m.group(2)))
    return out


def all_numbers(work, base, host):
    """The numbers of the current file and the rotated ones, oldest file
    first, and the rotated files."""
    files = rotated(work, base)
    seen = []
    for n in sorted(files, reverse=True):
        seen.append(numbers_in(files[n], host))
    seen.append(numbers_in(os.path.join(work, base), host) if os.path.exists(os.path.join(work, base)) else [])
    return seen, files


def compressed_all(work, base):
    files = rotated(work, base)
    return all(path.endswith(".gz") for path in files.values())


def numbered_stream(work):
    """50 000 numbered lines into one file rotated by size and compressed."""
    total = 50000
    with open(os.path.join(work, "syslog.conf"), "w") as f:
        f.write(f"*.* {log_path(work, 'messages.log')}\n")
    proc, sock = start(work, ["--rotate-size", "64K", "--rotate-keep", "1000", "--rotate-compress"])
    send(sock, "hostA", range(1, total + 1))
    sock.close()

    def complete():
        try:
            seen, _ = all_numbers(work, "messages.log", "hostA")
        except (SystemExit, FileNotFoundError):
            return False  # a file moved between the listing and its reading
        return sum(len(s) for s in seen) >= total and compressed_all(work, "messages.log")
    done = wait_for(complete, 240)
    out = stop(proc)
    seen, files = all_numbers(work, "messages.log", "hostA")
    flat = [n for s in seen for n in s]
    check(done, f"not all lines arrived or were compressed: {len(flat)} of {total}; {sorted(files)}\n{out}")
    check(sorted(flat) == list(range(1, total + 1)),
          f"numbers lost or doubled: {len(flat)} lines, {len(set(flat))} distinct")
    # One sender over one connection: arrival order is sending order, so the
    # files, oldest first, hold ascending runs (newest file number 1).
    check(flat == list(range(1, total + 1)), "the rotated files are not numbered newest first")
    check(len(files) >= 40, f"only {len(files)} rotations of some 3.6 MB at 64K")
    check(sorted(files) == list(range(1, len(files) + 1)), f"a gap in the numbers: {sorted(files)}")
    sizes = []
    for path in files.values():
        check(path.endswith(".gz"), f"{path} is not compressed")
        sizes.append(sum(len(line) + 1 for line in read_lines(path)))
    check(max(sizes) <= 65536, f"the size bound is not kept: {sorted(sizes)[-5:]}")
    check(not [name for name in os.listdir(work) if name.endswith(".tmp")], "a temporary file stayed")
    print(f"numbered stream: {total} lines in {len(files)} rotated files and the current one")


def per_host_and_keep(work):
    """Two hosts' files rotate each at its own size; only --rotate-keep
    rotated files stay, holding the newest lines."""
    with open(os.path.join(work, "syslog.conf"), "w") as f:
        f.write(f"*.* {log_path(work, '%HOSTNAME%.log')}\n")
    proc, sock = start(work, ["--rotate-size", "8K", "--rotate-keep", "3"])
    # hostA gets four times the lines of hostB: it rotates far more often.
    # Pauses let the daemon write each burst (the lines of per-host files
    # are held while input keeps coming, and a write is never split).
    for burst in range(40):
        send(sock, "hostA", range(burst * 100 + 1, burst * 100 + 101))
        send(sock, "hostB", range(burst * 25 + 1, burst * 25 + 26))
        time.sleep(0.05)
    sock.close()

    def last_arrived():
        return all(os.path.exists(os.path.join(work, f"{h}.log")) and
                   any(f"seq={n:06d}".encode() in line for line in read_lines(os.path.join(work, f"{h}.log")))
                   for h, n in (("hostA", 4000), ("hostB", 1000)))
    done = wait_for(last_arrived, 120)
    out = stop(proc)
    check(done, "the last lines did not arrive\n" + out)
    for host, total in (("hostA", 4000), ("hostB", 1000)):
        seen, files = all_numbers(work, f"{host}.log", host)
        check(sorted(files) == [1, 2, 3], f"{host}: rotated files {sorted(files)}, not 3 (--rotate-keep 3)")
        flat = [n for s in seen for n in s]
        # What is kept is the newest run, whole and in order.
        check(flat == list(range(total - len(flat) + 1, total + 1)), f"{host}: the kept lines are not the newest run")
        for path in files.values():
            check(not path.endswith(".gz"), f"{path} compressed without --rotate-compress")
    print("per-host files rotated each on its own, 3 kept")


def daily(work):
    """A file last written yesterday is rotated before its next line."""
    with open(os.path.join(work, "syslog.conf"), "w") as f:
        f.write(f"*.* {log_path(work, 'daily.log')}\n")
    proc, sock = start(work, ["--rotate-daily"])
    path = os.path.join(work, "daily.log")
    send(sock, "hostA", [1])
    check(wait_for(lambda: os.path.exists(path) and len(read_lines(path)) == 1, 60), "the first line did not arrive")
    yesterday = time.time() - 86400
    os.utime(path, (yesterday, yesterday))
    send(sock, "hostA", [2])
    arrived = wait_for(lambda: os.path.exists(path) and len(read_lines(path)) == 1 and b"seq=000002" in read_lines(path)[0], 60)
    sock.close()
    out = stop(proc)
    check(arrived, "the second line did not start a new file\n" + out)
    seen, files = all_numbers(work, "daily.log", "hostA")
    check(sorted(files) == [1] and seen == [[1], [2]], f"daily rotation: {seen} in {sorted(files)}")
    print("daily rotation at the first write of a new day")


for case in (numbered_stream, per_host_and_keep, daily):
    with tempfile.TemporaryDirectory() as folder:
        case(folder)
print("PASS")
