"""The Windows installer package as an administrator meets it, under Wine in
a prefix and network namespace of its own: an older package installed
quietly (programs under Program Files, the sample syslog.conf and the logs
folder under ProgramData, the event source, the service registered with a
delayed start, running and logging a datagram sent from Linux); a newer
package installed over it (one product left, the changed configuration
kept and read); the removal (service, programs and event source gone, the
configuration and the logs kept).
Usage: msi_under_wine.py MSI_SH WINDOWS_BUILD"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_script import enter_private_network, fail, skip, wait_for  # noqa: E402

NAME = "WindowsPackage.install_upgrade_and_removal_under_wine"
for tool in ("wixl", "msibuild", "wine", "wineserver"):
    if shutil.which(tool) is None:
        skip(NAME, f"{tool} is not installed (tools/install-deps.sh --windows)")
enter_private_network(NAME)
msi_sh = os.path.abspath(sys.argv[1])
build = os.path.abspath(sys.argv[2])
work = tempfile.mkdtemp(prefix="hv-msi-")
prefix = os.path.join(work, "prefix")
env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
env.pop("DISPLAY", None)
env.pop("WAYLAND_DISPLAY", None)
drive_c = os.path.join(prefix, "drive_c")
programs = os.path.join(drive_c, "Program Files", "hvsyslog")
data = os.path.join(drive_c, "ProgramData", "hvsyslog")
SERVICE_KEY = r"HKLM\System\CurrentControlSet\Services\hvsyslogd"
SOURCE_KEY = r"HKLM\System\CurrentControlSet\Services\EventLog\Application\hvsyslog"


def run(args, timeout=180):
    """A program of the prefix; its output through files, for Wine's helper
    processes outlive it and keep every pipe they inherited open."""
    with tempfile.TemporaryFile() as out:
        code = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                              env=env, timeout=timeout).returncode
        out.seek(0)
        return code, out.read().decode("utf-8", "replace")


def check(condition, text):
    if not condition:
        fail(text)


def msiexec(*args):
    code, out = run(["wine", "msiexec"] + list(args) + ["/qn", "/l*v", os.path.join(work, "msiexec.log")])
    if code != 0:
        log = ""
        try:
            with open(os.path.join(work, "msiexec.log"), "rb") as f:
                log = f.read().decode("utf-16", "replace")[-4000:]
        except OSError:
            pass
        fail(f"msiexec {' '.join(args)} ended with {code}: {out}\n{log}")


def service_state():
    code, out = run(["wine", "sc", "query", "hvsyslogd"])
    return out if code == 0 else ""


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except FileNotFoundError:
        return ""


def send_until_logged(text, log):
    """A datagram from Linux to the service's port 514, again until the log
    file holds it (the first may come before the service listens)."""
    def logged():
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.sendto(text.encode(), ("127.0.0.1", 514))
        return text.split(": ", 1)[1] in read(log)
    return wait_for(logged, 60)


def main():
    run(["wineserver", "-p"])
    code, out = run(["wineboot", "-i"], timeout=300)
    check(code == 0, f"wineboot -i: {out}")
    version = subprocess.run(["sed", "-n", r"s/^project(hvsyslog VERSION \([0-9.]*\).*/\1/p",
                              os.path.join(os.path.dirname(msi_sh), "..", "CMakeLists.txt")],
                             capture_output=True, text=True).stdout.strip()
    older = os.path.join(work, "hvsyslog-0.1.0.msi")
    newer = os.path.join(work, f"hvsyslog-{version}.msi")
    for v, out_msi in (("0.1.0", older), (version, newer)):
        made = subprocess.run(["bash", msi_sh, build, v, out_msi], capture_output=True, text=True)
        check(made.returncode == 0, f"msi.sh {v}: {made.stdout}{made.stderr}")

    # The older package: installed, configured and started.
    msiexec("/i", older)
    for name in ("hvsyslogd.exe", "hvlogger.exe"):
        check(os.path.isfile(os.path.join(programs, name)), f"{name} is not in Program Files\\hvsyslog")
    conf = os.path.join(data, "syslog.conf")
    check(read(conf).startswith("# syslog.conf for the hvsyslogd service"), "no sample syslog.conf in ProgramData")
    check(os.path.isdir(os.path.join(data, "logs")), "no logs folder in ProgramData\\hvsyslog")
    check(wait_for(lambda: "RUNNING" in service_state(), 60), "the service does not run: " + service_state())
    _, config = run(["wine", "reg", "query", SERVICE_KEY])
    # Wine's service manager knows no delayed start (ERROR_INVALID_LEVEL),
    # so DelayedAutostart cannot be read back here.
    for value in ("LocalService", "--run-as-service"):
        check(value in config, f"the service's registration lacks {value!r}:\n{config}")
    _, source = run(["wine", "reg", "query", SOURCE_KEY])
    check("hvsyslogd.exe" in source and "TypesSupported" in source, "no event source:\n" + source)
    messages = os.path.join(data, "logs", "messages.log")
    check(send_until_logged("<13>Dec 18 07:00:00 linuxhost pkgtest: through the older package", messages),
          "the datagram did not reach logs\\messages.log: " + read(messages))

    # The administrator's change to the configuration survives the upgrade.
    kept = os.path.join(data, "logs", "kept.log")
    with open(conf, "ab") as f:
        f.write(b"# changed by the administrator\r\nlocal3.*\tC:\\ProgramData\\hvsyslog\\logs\\kept.log\r\n")
    changed = read(conf)
    msiexec("/i", newer)
    check(read(conf) == changed, "the upgrade replaced the changed syslog.conf")
    _, products = run(["wine", "reg", "query", r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall", "/s"])
    names = [line for line in products.splitlines() if "DisplayName" in line and "hvsyslog" in line]
    versions = [line.split()[-1] for line in products.splitlines() if "DisplayVersion" in line]
    check(len(names) == 1 and version in versions and "0.1.0" not in versions,
          "not the newer product alone after the upgrade:\n" + products)
    check(wait_for(lambda: "RUNNING" in service_state(), 60), "the service does not run after the upgrade")
    check(send_until_logged("<155>Dec 18 07:00:01 linuxhost pkgtest: read by the newer package", kept),
          "the kept configuration is not the one read: " + read(kept))

    # Removal: the service and the programs go; the configuration and logs stay.
    msiexec("/x", newer)
    check(wait_for(lambda: service_state() == "", 30), "the service is still there: " + service_state())
    for name in ("hvsyslogd.exe", "hvlogger.exe"):
        check(not os.path.exists(os.path.join(programs, name)), f"{name} stayed in Program Files")
    code, source = run(["wine", "reg", "query", SOURCE_KEY])
    check(code != 0, "the event source stayed:\n" + source)
    check(read(conf) == changed, "the removal took syslog.conf")
    check("through the older package" in read(messages) and "read by the newer package" in read(kept),
          "the removal took the logs")
    print("package: installed, upgraded over 0.1.0 with its configuration kept, removed with logs kept")


try:
    main()
finally:
    subprocess.run(["wineserver", "-k"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    shutil.rmtree(work, ignore_errors=True)
