#!/usr/bin/env bash
# Makes the Debian package of a built tree (cpack -G DEB; the tree must be
# configured with -DCMAKE_INSTALL_PREFIX=/usr), installs it with apt-get as
# an administrator would, checks what it put on the system, and purges it.
# Needs root. Skipped when hvsyslog is installed already: it would be
# replaced and then removed.
# Usage: tools/check-package.sh [BUILD_DIR]   (default build/plain)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/plain}")
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
if [ "$prefix" != /usr ]; then
  echo "check-package: $build is configured for $prefix; a Debian package wants -DCMAKE_INSTALL_PREFIX=/usr" >&2
  exit 1
fi
if [ "$(id -u)" != 0 ]; then
  echo "check-package: skipped: installing a package needs root"
  exit 0
fi
if dpkg-query -W -f='${Status}' hvsyslog 2>/dev/null | grep -q 'install ok installed'; then
  echo "check-package: skipped: the package hvsyslog is installed on this machine"
  exit 0
fi

rm -f "$build"/hvsyslog_*.deb
if ! log=$(cd "$build" && cpack -G DEB 2>&1); then
  echo "$log"
  exit 1
fi
deb=$(ls "$build"/hvsyslog_*.deb)
echo "check-package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

trap 'DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -qq hvsyslog >/dev/null 2>&1 || true' EXIT
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "$deb" >/dev/null 2>&1 ||
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends "$deb"

failed=0
fail() { echo "FAIL: $*"; failed=1; }
# Each output is read whole before it is searched: with pipefail, "grep -q"
# leaving the pipe early would fail the check whenever the writer is
# still writing (SIGPIPE).
out=$(/usr/sbin/hvsyslogd --version 2>&1) || true
grep -q "^Halvorn syslogd ver\." <<<"$out" || fail "hvsyslogd --version shows no banner: $out"
out=$(/usr/bin/hvlogger --version 2>&1) || true
grep -q "Halvorn Logger ver\." <<<"$out" || fail "hvlogger --version shows no banner: $out"
for page in hvsyslogd hvlogger hvsyslog.conf; do
  man -w "$page" >/dev/null 2>&1 || fail "man $page finds no page"
  out=$(MANWIDTH=80 man "$page" 2>/dev/null) || true
  grep -q "^NAME" <<<"$out" || fail "man $page shows nothing"
done
out=$(/usr/sbin/hvsyslogd --check -f /etc/hvsyslog/syslog.conf 2>&1) || fail "/etc/hvsyslog/syslog.conf: $out"
unit=$(dpkg -L hvsyslog | grep '/hvsyslogd\.service$')
if command -v systemd-analyze >/dev/null; then
  out=$(systemd-analyze verify "$unit" 2>&1) && [ -z "$out" ] || fail "systemd-analyze verify $unit: $out"
fi
conffiles=$(dpkg-query -W -f='${Conffiles}\n' hvsyslog | grep -c /etc/ || true)
[ "$conffiles" = 3 ] || fail "$conffiles conffiles instead of 3"
if command -v logrotate >/dev/null; then
  out=$(logrotate -d -s /dev/null /etc/logrotate.d/hvsyslog 2>&1) || fail "logrotate -d: $out"
fi

DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -qq hvsyslog >/dev/null
trap - EXIT
for f in /usr/sbin/hvsyslogd /usr/bin/hvlogger "$unit" /etc/hvsyslog/syslog.conf; do
  [ ! -e "$f" ] || fail "$f is left after the purge"
done
[ "$failed" = 0 ] || exit 1
echo "check-package: installed with apt-get, programs, man pages, unit, conffiles and logrotate checked, purged"
