#!/usr/bin/env python3
"""A hostile corpus (control bytes, invalid UTF-8, quotes, backslashes, RFC 5424
with escaped structured-data values) sent over UDP to the real hvsyslogd:
every line of its ;json file is parsed by Python's json module and holds the
fields that were sent, every ;rfc3339 time reads as RFC 3339, and the same
messages forwarded with ;rfc5424 to rsyslogd (when it is installed) are read
back by rsyslog with the fields that the json line shows.
Runs in a private network namespace. Usage: json_and_rsyslog.py HVSYSLOGD"""
import datetime
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_script import enter_private_network, fail, free_udp_port, lines_of, wait_for  # noqa: E402

enter_private_network("LineFormats.json_corpus_and_rsyslog_agree")
daemon = os.path.abspath(sys.argv[1])
RSYSLOGD = "/usr/sbin/rsyslogd"

# (datagram, fields that hvsyslogd's json line must hold)
SD = b'[ex@32473 a="q\\"x\\]y\\\\z" b="\xc3\xa9 \\n"][b@1]'
CORPUS = [
    (b"<13>Dec 17 15:37:54 h1 app[12]: plain", {"host": "h1", "app": "app", "pid": 12, "msg": "plain"}),
    (b"<13>Dec 17 15:37:54 h1 ctl: a\x01b\x1bc\x7fe\tf", {"msg": "a\x01b\x1bc\x7fe\tf"}),
    (b"<13>Dec 17 15:37:54 h1 bad: \xff\xfe \xc3\x28 \xed\xa0\x80 \xf4\x90\x80\x80 ok \xe2\x82\xac",
     {"msg": "\ufffd\ufffd \ufffd( \ufffd\ufffd\ufffd \ufffd\ufffd\ufffd\ufffd ok \u20ac"}),
    (b'<13>Dec 17 15:37:54 h1 q: "quoted" back\\slash \\" end', {"msg": '"quoted" back\\slash \\" end'}),
    (b"<165>1 2026-12-17T15:37:54.966703+00:00 h2 myproc 8710 ID47 " + SD + b" An app event",
     {"host": "h2", "app": "myproc", "pid": 8710, "msgid": "ID47", "time": "2026-12-17T15:37:54.966703+00:00",
      "sd": {"ex@32473": {"a": 'q"x]y\\z', "b": "\u00e9 \\n"}, "b@1": {}}, "msg": "An app event",
      "facility": "local4", "facility_code": 20, "severity": "notice", "severity_code": 5}),
    (b"<14>1 - h3 - - - - just text", {"host": "h3", "app": "", "pid": None, "msgid": "", "sd": {}}),
    (b'<14>1 2026-12-17T10:00:00Z h4 app 1 M [x@1 v="\xff\\\\"] \xef\xbb\xbfbom \xc0\xaf',
     {"sd": {"x@1": {"v": "\ufffd\\"}}, "msg": "bom \ufffd\ufffd", "time": "2026-12-17T10:00:00+00:00"}),
    (b"<13>Dec 17 15:37:54 h1 nl: line1\nline2\r\n", {"msg": "line1\nline2"}),
]


def sd_dict(text):
    """rsyslog's STRUCTURED-DATA text as a dict, escapes undone."""
    result = {}
    for element in re.finditer(r'\[([^ \]]+)((?: [^=]+="(?:[^"\\]|\\.)*")*)\]', text):
        params = {}
        for p in re.finditer(r' ([^=]+)="((?:[^"\\]|\\.)*)"', element.group(2)):
            params[p.group(1)] = re.sub(r'\\(["\\\]])', r"\1", p.group(2))
        result[element.group(1)] = params
    return result


with tempfile.TemporaryDirectory() as work:
    port = free_udp_port()
    rport = free_udp_port() if os.access(RSYSLOGD, os.X_OK) else None
    rules = f"*.* {work}/all.json;json\n*.* {work}/all.3339;rfc3339\n*.* {work}/all.5424;rfc5424\n"
    rsyslog = None
    if rport:
        rules += f"*.* @127.0.0.1:{rport};rfc5424\n"
        # rsyslog's own properties of each message it parsed, one JSON-escaped line each.
        with open(f"{work}/rsyslog.conf", "w") as f:
            f.write(f'global(workDirectory="{work}")\nmodule(load="imudp")\n'
                    f'input(type="imudp" address="127.0.0.1" port="{rport}")\n'
                    'template(name="fields" type="string" string="{\\"host\\":\\"%hostname:::json%\\",'
                    '\\"app\\":\\"%app-name:::json%\\",\\"procid\\":\\"%procid:::json%\\",'
                    '\\"msgid\\":\\"%msgid:::json%\\",\\"sd\\":\\"%structured-data:::json%\\",'
                    '\\"pri\\":\\"%pri%\\",\\"time\\":\\"%timereported:::date-rfc3339%\\",'
                    '\\"msg\\":\\"%msg:::json%\\"}\\n")\n'
                    f'*.* action(type="omfile" file="{work}/rsyslog.json" template="fields")\n')
        rsyslog = subprocess.Popen([RSYSLOGD, "-n", "-f", f"{work}/rsyslog.conf", "-i", f"{work}/rsyslog.pid"],
                                   cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if not wait_for(lambda: f":{rport:04X} " in open("/proc/net/udp").read()):
            fail("rsyslogd does not listen")
    with open(f"{work}/syslog.conf", "w") as f:
        f.write(rules)
    hv = subprocess.Popen([daemon, "-f", "syslog.conf", "-r", "-h", "--message-host", "--udp", f"127.0.0.1:{port}"],
                          cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        if not wait_for(lambda: f":{port:04X} " in open("/proc/net/udp").read()):
            fail("hvsyslogd does not listen")
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            for datagram, _ in CORPUS:
                s.sendto(datagram, ("127.0.0.1", port))
                time.sleep(0.01)
        n = len(CORPUS)
        if not wait_for(lambda: len(lines_of(f"{work}/all.json")) >= n):
            fail(f"{len(lines_of(work + '/all.json'))} json lines of {n}")
        if rport and not wait_for(lambda: len(lines_of(f"{work}/rsyslog.json")) >= n):
            fail(f"rsyslog wrote {len(lines_of(work + '/rsyslog.json'))} lines of {n}")
    finally:
        hv.terminate()
        hv.wait()
        if rsyslog:
            rsyslog.terminate()
            rsyslog.wait()

    ours = []
    for raw in lines_of(f"{work}/all.json"):
        text = raw.decode("utf-8")  # strict: the file must be UTF-8
        ours.append(json.loads(text))
    for (datagram, want), got in zip(CORPUS, ours):
        for key, value in want.items():
            if got[key] != value:
                fail(f"{datagram!r}: json {key} is {got[key]!r}, sent {value!r}")
        for key in ("received", "time"):
            datetime.datetime.fromisoformat(got[key])
        if datagram.startswith(b"<13>Dec 17 15:37:54") and got["time"][5:19] != "12-17T15:37:54":
            fail(f"{datagram!r}: json time {got['time']} is not the message's own")
    for raw in lines_of(f"{work}/all.3339"):
        datetime.datetime.fromisoformat(raw.split(b" ", 1)[0].decode())
    if len(lines_of(f"{work}/all.5424")) < n:
        fail(f"{len(lines_of(work + '/all.5424'))} rfc5424 lines of {n}: " + repr(lines_of(work + "/all.5424")))
    print(f"{n} json lines parsed, fields as sent")

    if not rport:
        print("rsyslogd is not installed: the comparison with rsyslog is skipped")
        sys.exit(0)
    theirs = [json.loads(raw.decode("utf-8", "replace")) for raw in lines_of(f"{work}/rsyslog.json")]

    def as_forwarded(msg):
        # Forwarding writes control bytes as "#ooo"; rsyslog writes a TAB so too.
        return "".join(f"#{ord(c):03o}" if ord(c) < 32 or ord(c) == 127 else c for c in msg)

    for (datagram, _), mine, rs in zip(CORPUS, ours, theirs):
        want = {
            "host": mine["host"],
            "app": mine["app"] or "-",
            "procid": "-" if mine["pid"] is None else str(mine["pid"]),
            "msgid": mine["msgid"] or "-",
            "pri": str(mine["facility_code"] * 8 + mine["severity_code"]),
            "msg": as_forwarded(mine["msg"]),
        }
        for key, value in want.items():
            if rs[key] != value:
                fail(f"{datagram!r}: rsyslog read {key} {rs[key]!r}, hvsyslogd's json has {value!r}")
        if sd_dict(rs["sd"]) != mine["sd"]:
            fail(f"{datagram!r}: rsyslog read structured data {rs['sd']!r}, hvsyslogd's json has {mine['sd']!r}")
        if re.match(rb"<[0-9]+>1 [0-9]", datagram):
            same = datetime.datetime.fromisoformat(rs["time"]) == datetime.datetime.fromisoformat(mine["time"])
            if not same:
                fail(f"{datagram!r}: rsyslog read time {rs['time']}, hvsyslogd's json has {mine['time']}")
    print(f"rsyslog read the {n} forwarded rfc5424 messages with the same fields")
