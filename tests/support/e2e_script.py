"""What the Python end-to-end tests share: CTest's skip and failure
conventions, the private network namespace each one runs in, a free port,
and waits on a condition or a daemon's log file instead of a sleep."""
import os
import socket
import subprocess
import sys
import time


def skip(name, reason):
    """Ends the test as skipped (CTest's SKIP_RETURN_CODE 77), saying why."""
    print(f"{os.path.basename(sys.argv[0])}: Skipped\n{reason}\n[  SKIPPED ] {name} (0 ms)")
    sys.exit(77)


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def enter_private_network(name):
    """Runs the calling script again inside `unshare -n` (as root), with its
    loopback up, so that it binds ports no other test sees."""
    if os.environ.get("HV_IN_NETNS") != "1":
        if os.geteuid() != 0:
            skip(name, "needs root: it runs in a private network namespace")
        if subprocess.run(["unshare", "-n", "true"]).returncode != 0:
            skip(name, "cannot make a network namespace here")
        os.environ["HV_IN_NETNS"] = "1"
        os.execvp("unshare", ["unshare", "-n", sys.executable, os.path.abspath(sys.argv[0])] + sys.argv[1:])
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def wait_for(predicate, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def lines_of(path):
    try:
        with open(path, "rb") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def read_text(path):
    """The file as text (bad UTF-8 replaced); empty when missing."""
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except FileNotFoundError:
        return ""


def start_http_daemon(daemon, work, args):
    """Starts hvsyslogd with `args` (which include --http) in `work`; gives
    the process and the port of its HTTP (or HTTPS) view, read from its
    listening lines."""
    proc = subprocess.Popen([daemon] + args, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    while True:
        line = proc.stdout.readline().decode()
        if not line:
            fail("the daemon ended before it listened")
        if line.startswith((" Listening HTTP ", " Listening HTTPS ")):
            return proc, int(line.rsplit(":", 1)[1])
