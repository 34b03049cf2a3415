#!/usr/bin/env python3
"""The HTTP view's page in a real headless Chromium (selenium), served by the
real hvsyslogd in a private network namespace: it loads with no console
error and the strict policy; a message sent with hvlogger appears within a
second; pause holds new messages and resume shows them; each filter (host,
facility, severity, program, text) narrows the table; hostile texts (HTML,
script, an SSE-looking frame) show as text and run nothing; the rate chart
names the sender; over HTTPS (--https), with the test CA in Chromium's
certificate store, the page goes live and shows a message. A screenshot is left in the working folder as
page_in_chromium.png. Usage: page_in_chromium.py HVSYSLOGD HVLOGGER"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

NAME = "HttpView.page_in_chromium"

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_script import enter_private_network, fail, free_udp_port, skip, start_http_daemon, wait_for  # noqa: E402
from tls_certificates import make_test_certificates  # noqa: E402

try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
except ImportError:
    # Debian's package is in the system's Python, which may not be the first on PATH.
    if sys.executable != "/usr/bin/python3" and os.access("/usr/bin/python3", os.X_OK):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", os.path.abspath(__file__)] + sys.argv[1:])
    skip(NAME, "python3-selenium is not installed")
CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")
if not CHROMIUM or not DRIVER:
    skip(NAME, "chromium and chromium-driver are not installed")
CERTUTIL = shutil.which("certutil")
if not CERTUTIL:
    skip(NAME, "certutil (libnss3-tools) is not installed: the test CA cannot be put in Chromium's store")

enter_private_network(NAME)
daemon, logger = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
shot = os.path.join(os.getcwd(), "page_in_chromium.png")


def check(condition, text):
    if not condition:
        fail(text)


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    # Without the background-networking flags Chromium's own connections are
    # refused by the closed network and slow it down.
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--window-size=1400,900", f"--user-data-dir={profile}"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(DRIVER), options=options)


with tempfile.TemporaryDirectory() as work:
    udp = free_udp_port()
    with open(f"{work}/syslog.conf", "w") as f:
        f.write(f"*.* {work}/all.log\n")
    hv, port = start_http_daemon(daemon, work, ["-f", "syslog.conf", "--udp", f"127.0.0.1:{udp}",
                                              "--http", ":0", "--message-host"])
    url = f"http://127.0.0.1:{port}/"
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)

    def send(*lines):
        for line in lines:
            sender.sendto(line.encode() if isinstance(line, str) else line, ("127.0.0.1", udp))

    def hvlogger(text, tag="webtest", priority="user.notice"):
        subprocess.run([logger, "-h", f"127.0.0.1:{udp}", "-p", priority, "-t", tag, text], check=True,
                       capture_output=True, timeout=10)

    os.makedirs(f"{work}/profile")
    driver = browser(f"{work}/profile")
    try:
        driver.get(url)

        def rows():
            # Read at once in the page: the table changes under a reader.
            return driver.execute_script(
                "return Array.from(document.querySelectorAll('#messages tbody tr'),"
                " tr => Array.from(tr.cells, td => td.textContent))")

        def texts():
            return [r[5] for r in rows() if len(r) == 6]

        def has(text):
            """Whether a row's message ends with `text` (after its tag)."""
            return any(t.endswith(text) for t in texts())

        def shown(text, seconds=3):
            return wait_for(lambda: has(text), seconds)

        check(wait_for(lambda: driver.find_element(By.ID, "status").text == "live", 10),
              f"status: {driver.find_element(By.ID, 'status').text}")

        # Live: a message sent with hvlogger appears within one second.
        began = time.time()
        hvlogger("hello from hvlogger")
        check(shown("hello from hvlogger", 1.0), f"not shown within a second: {texts()}")
        print(f"shown after {time.time() - began:.3f} s")
        host = next(r[1] for r in rows() if r[5].endswith("hello from hvlogger"))

        # Pause holds new messages; resume shows them.
        driver.find_element(By.ID, "pause").click()
        hvlogger("sent while paused")
        check(wait_for(lambda: driver.find_element(By.ID, "held").text == "1 held", 3), "not held")
        check(not has("sent while paused"), "shown while paused")
        driver.find_element(By.ID, "pause").click()
        check(shown("sent while paused", 1), "not shown on resume")

        # Each filter narrows the table (the history reloads with it too).
        send("<134>Dec 17 15:37:54 alpha sshd[1]: alpha sshd info",        # local0.info
             "<131>Dec 17 15:37:54 alpha cron[2]: alpha cron err",         # local0.err
             "<36>Dec 17 15:37:54 beta kernel: beta kernel warning")       # auth.warning
        check(shown("beta kernel warning"), "filter fixture not shown")
        everything = {"sshd[1]: alpha sshd info", "cron[2]: alpha cron err", "kernel: beta kernel warning"}
        cases = [
            ("host", "alpha", {"sshd[1]: alpha sshd info", "cron[2]: alpha cron err"}),
            ("facility", "auth", {"kernel: beta kernel warning"}),
            ("severity", "err and above", {"cron[2]: alpha cron err"}),
            ("program", "sshd", {"sshd[1]: alpha sshd info"}),
            ("text", "alpha cron", {"cron[2]: alpha cron err"}),
        ]
        for field, value, expected in cases:
            element = driver.find_element(By.ID, field)
            if element.tag_name == "select":
                Select(element).select_by_visible_text(value)
            else:
                element.send_keys(value)
            check(wait_for(lambda: set(texts()) & everything == expected and len(texts()) == len(expected), 3),
                  f"{field}={value}: {texts()}")
            driver.find_element(By.ID, "clear").click()
            check(wait_for(lambda: everything <= set(texts()), 3), f"clear after {field}: {texts()}")
        # A filter applies to live messages as well.
        driver.find_element(By.ID, "host").send_keys("beta")
        check(wait_for(lambda: texts() == ["kernel: beta kernel warning"], 3), f"host=beta: {texts()}")
        send("<134>Dec 17 15:37:54 alpha app: live alpha", "<134>Dec 17 15:37:54 beta app: live beta")
        check(shown("live beta") and not has("live alpha"), f"live filtered: {texts()}")
        driver.find_element(By.ID, "clear").click()

        # Hostile texts are shown as text and run nothing.
        hostile = ['<img src=x onerror="window.hacked=1;alert(1)">',
                   '</script><script>window.hacked=2;alert(2)</script>',
                   '"><svg onload="window.hacked=3;alert(3)">',
                   'looks like a frame\n\ndata: {"id":1,"text":"forged"}\n\n']
        for text in hostile:
            hvlogger(text, "evil")
        # The daemon's own escaping of control bytes does not reach the view:
        # the text is shown as sent, line breaks included.
        for text in hostile:
            check(wait_for(lambda: any(t.replace("\n", "").endswith(text.replace("\n", "")) for t in texts()), 3),
                  f"hostile text not shown as text: {text!r} in {texts()[:6]}")
        check("forged" not in texts(), "a forged event was shown")
        try:
            alert = driver.switch_to.alert
            fail(f"an alert ran: {alert.text}")
        except NoAlertPresentException:
            pass
        check(driver.execute_script("return window.hacked === undefined"), "injected script ran")
        injected = driver.execute_script(
            "return document.querySelectorAll('#messages img, #messages svg, #messages script').length")
        check(injected == 0, f"{injected} injected elements")

        # The chart names the sender (the rates are read every 5 s).
        check(wait_for(lambda: host in driver.find_element(By.ID, "chart-legend").text, 8),
              f"chart legend: {driver.find_element(By.ID, 'chart-legend').text!r} lacks {host}")
        check(wait_for(lambda: "*.* " in driver.find_element(By.ID, "rules").text, 8), "rules not shown")

        # No console error, no policy violation.
        errors = [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
        check(not errors, f"console: {errors}")
        driver.save_screenshot(shot)
        print(f"screenshot: {shot}")
    finally:
        driver.quit()

    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
        head = s.recv(65536).split(b"\r\n\r\n")[0].decode()
    check("Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
          "connect-src 'self'; img-src 'self'" in head, f"page policy: {head}")
    hv.terminate()
    hv.wait(timeout=10)

    # Over HTTPS: Chromium trusts the test CA through the NSS store of its
    # home folder, as a user's browser would trust an organisation's CA.
    make_test_certificates(work)
    nssdb = f"sql:{work}/home/.pki/nssdb"
    os.makedirs(f"{work}/home/.pki/nssdb")
    subprocess.run([CERTUTIL, "-d", nssdb, "-N", "--empty-password"], check=True)
    subprocess.run([CERTUTIL, "-d", nssdb, "-A", "-n", "hvsyslogd test CA", "-t", "C,,", "-i", f"{work}/ca.pem"],
                   check=True)
    os.environ["HOME"] = f"{work}/home"
    hv, port = start_http_daemon(daemon, work, ["-f", "syslog.conf", "--udp", f"127.0.0.1:{udp}", "--https", ":0",
                                              "--message-host", "--tls-cert", "server.pem", "--tls-key", "server.key"])
    os.makedirs(f"{work}/profile-tls")
    driver = browser(f"{work}/profile-tls")
    try:
        driver.get(f"https://127.0.0.1:{port}/")
        check(wait_for(lambda: driver.find_element(By.ID, "status").text == "live", 10),
              f"status over HTTPS: {driver.find_element(By.ID, 'status').text} ({driver.title!r})")
        check(driver.execute_script("return window.isSecureContext && location.protocol") == "https:",
              "not a secure context")
        hvlogger("hello over https")
        check(wait_for(lambda: any(t.endswith("hello over https") for t in driver.execute_script(
            "return Array.from(document.querySelectorAll('#messages tbody tr td:last-child'), td => td.textContent)")),
            3), "message not shown over HTTPS")
        errors = [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
        check(not errors, f"console over HTTPS: {errors}")
    finally:
        driver.quit()
    hv.terminate()
    hv.wait(timeout=10)
print("page_in_chromium: all checks passed")
