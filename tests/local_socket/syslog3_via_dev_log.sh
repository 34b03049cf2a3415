#!/usr/bin/env bash
# glibc's syslog(3) and util-linux logger without options (both write to
# /dev/log) reach a log file of hvsyslogd started with --unix /dev/log. In a
# private mount namespace whose /dev is a fresh tmpfs (with /dev/null bound
# back in), so the system's /dev/log, if any, is never touched.
# Usage: syslog3_via_dev_log.sh HVSYSLOGD PROBE
set -euo pipefail
daemon=$1 probe=$2
# A skip in the form of GoogleTest's, which tools/test.sh lists with its reason.
skip() {
  echo "$(basename "$0"): Skipped"
  echo "$1"
  echo "[  SKIPPED ] LocalSocket.syslog3_and_logger_through_dev_log (0 ms)"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "needs root: it mounts a private /dev"
command -v logger >/dev/null || skip "needs util-linux logger"
unshare -m -n true 2>/dev/null || skip "cannot make mount and network namespaces here"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '*.*\t%s/all.log\n' "$work" >"$work/syslog.conf"
export HV_WORK=$work HV_DAEMON=$daemon HV_PROBE=$probe
exec unshare -m -n bash -euo pipefail -c '
mount --make-rprivate /
touch "$HV_WORK/null"
mount --bind /dev/null "$HV_WORK/null"
mount -t tmpfs -o mode=0755 hv-dev /dev
touch /dev/null
mount --bind "$HV_WORK/null" /dev/null
cd "$HV_WORK"
"$HV_DAEMON" -f syslog.conf --unix /dev/log >out 2>&1 &
pid=$!
for _ in $(seq 300); do grep -q "Listening socket /dev/log" out && break; sleep 0.1; done
grep -q "Listening socket /dev/log" out || { echo "FAIL: no listening line"; cat out; exit 1; }
"$HV_PROBE" probetag "through syslog(3)"
logger -t loggertag "through logger without options"
for _ in $(seq 300); do
  [ "$(grep -c "through" all.log 2>/dev/null)" = 2 ] && break
  sleep 0.1
done
kill -TERM $pid; wait $pid || true
grep -qE " probetag\[[0-9]+\]: through syslog\(3\)$" all.log || { echo "FAIL: syslog(3) line missing or wrong"; cat all.log; exit 1; }
grep -qE " loggertag(\[[0-9]+\])?: through logger without options$" all.log || { echo "FAIL: logger line missing or wrong"; cat all.log; exit 1; }
[ ! -e /dev/log ] || { echo "FAIL: /dev/log left after the orderly end"; exit 1; }
echo "syslog(3) and logger reached the file through /dev/log"
'
