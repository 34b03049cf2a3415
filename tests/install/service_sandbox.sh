#!/usr/bin/env bash
# The installed daemon under the restrictions of hvsyslogd.service, built by
# hand since no systemd runs here: a user of its own with the tty group and
# only CAP_NET_BIND_SERVICE (ambient, bounding set, no new privileges), every
# file system read-only but the log folder (a tmpfs on /var/log owned by that
# user, mode 0750), the log folder as working folder, the installed
# syslog.conf. In private network and mount namespaces, so port 514 and
# /var/log are the test's own. The daemon must bind UDP port 514, log a
# message to /var/log/hvsyslog/messages.log, survive a rotation by logrotate
# with the installed snippet (its postrotate HUP sent by PID instead of
# systemctl) and end with exit code 0 on TERM.
# Usage: service_sandbox.sh BUILD_DIR PREFIX SYSCONFDIR
set -euo pipefail
build=$1 prefix=$2 sysconf=$3
# A skip in the form of GoogleTest's, which tools/test.sh lists with its reason.
skip() {
  echo "$(basename "$0"): Skipped"
  echo "$1"
  echo "[  SKIPPED ] ServiceSandbox (0 ms)"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "needs root: it makes namespaces, mounts and changes user"
for tool in unshare setpriv logger logrotate ip; do
  command -v $tool >/dev/null || skip "needs $tool"
done
unshare -n -m true 2>/dev/null || skip "cannot make network and mount namespaces here"

dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
chmod 0755 "$dest"
DESTDIR=$dest cmake --install "$build" >/dev/null

export HV_DEST=$dest HV_PREFIX=$prefix HV_SYSCONF=$sysconf
exec unshare -n -m bash -euo pipefail -c '
uid=61234
tty_gid=$(getent group tty | cut -d: -f3)
daemon=$HV_DEST$HV_PREFIX/sbin/hvsyslogd
conf=$HV_DEST$HV_SYSCONF/hvsyslog/syslog.conf
ip link set lo up
mount --make-rprivate /
mount -t tmpfs -o mode=0755 hvsyslog-test /var/log
mkdir -m 0750 /var/log/hvsyslog /var/log/test
chown $uid:$uid /var/log/hvsyslog
mount -o remount,bind,ro /
if touch /etc/hvsyslog-sandbox-test 2>/dev/null; then echo "FAIL: / is still writable"; exit 1; fi

cd /var/log/hvsyslog
setpriv --reuid=$uid --regid=$uid --groups=$tty_gid --no-new-privs \
  --inh-caps=-all,+net_bind_service --ambient-caps=-all,+net_bind_service --bounding-set=-all,+net_bind_service \
  "$daemon" -f "$conf" >/var/log/test/out 2>&1 &
pid=$!

wait_for() {  # wait_for FILE TEXT: up to 30 s
  for _ in $(seq 300); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    kill -0 $pid 2>/dev/null || { echo "FAIL: the daemon ended"; cat /var/log/test/out; exit 1; }
    sleep 0.1
  done
  echo "FAIL: \"$2\" never reached $1"; cat /var/log/test/out; ls -la /var/log/hvsyslog; exit 1
}
wait_for /var/log/test/out " Listening port 514"
logger -n 127.0.0.1 -P 514 -d --rfc3164 -t sandbox before-rotation
wait_for /var/log/hvsyslog/messages.log "sandbox: before-rotation"

# The installed snippet, with the HUP sent to this daemon by its PID.
sed "s#systemctl reload hvsyslogd.service#kill -HUP $pid#" "$HV_DEST$HV_SYSCONF/logrotate.d/hvsyslog" >/var/log/test/rotate.conf
logrotate -f -s /var/log/test/rotate.state /var/log/test/rotate.conf
[ -f /var/log/hvsyslog/messages.log.1 ] || { echo "FAIL: logrotate did not rotate"; ls -la /var/log/hvsyslog; exit 1; }
wait_for /var/log/hvsyslog/messages.log "log files reopened"
logger -n 127.0.0.1 -P 514 -d --rfc3164 -t sandbox after-rotation
wait_for /var/log/hvsyslog/messages.log "sandbox: after-rotation"
grep -qF "sandbox: before-rotation" /var/log/hvsyslog/messages.log.1 || { echo "FAIL: the rotated file lost its line"; exit 1; }
owner=$(stat -c "%u %a" /var/log/hvsyslog/messages.log)
[ "$owner" = "$uid 640" ] || { echo "FAIL: the new messages.log is \"$owner\", not \"$uid 640\""; exit 1; }

kill -TERM $pid
code=0; wait $pid || code=$?
[ $code = 0 ] || { echo "FAIL: exit code $code after TERM"; cat /var/log/test/out; exit 1; }
grep -qF "exiting on signal 15" /var/log/hvsyslog/messages.log || { echo "FAIL: no orderly end logged"; exit 1; }
echo "the daemon ran as uid $uid with CAP_NET_BIND_SERVICE only on a read-only system, rotated and ended in order"
'
