"""What the Python end-to-end tests share: the ctest skip and failure lines,
the move into a private network namespace (loopback up), and the waits on a
daemon's log files."""
import os
import socket
import subprocess
import sys
import time


def skip(name, reason):
    print(f"{os.path.basename(sys.argv[0])}: Skipped\n{reason}\n[  SKIPPED ] {name} (0 ms)")
    sys.exit(77)


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def enter_private_network(name):
    """Runs the test again inside `unshare -n` (as root), then brings lo up."""
    if os.environ.get("HV_IN_NETNS") != "1":
        if os.geteuid() != 0:
            skip(name, "needs root: it runs in a private network namespace")
        if subprocess.run(["unshare", "-n", "true"]).returncode != 0:
            skip(name, "cannot make a network namespace here")
        os.environ["HV_IN_NETNS"] = "1"
        os.execvp("unshare", ["unshare", "-n", sys.executable, os.path.abspath(sys.argv[0])] + sys.argv[1:])
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def lines_of(path):
    try:
        with open(path, "rb") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []
