#!/usr/bin/env bash
# The install tree of a built tree, checked without building anything:
# `cmake --install` into a temporary DESTDIR gives the expected files, the
# man pages render without a warning and document every option that --help
# lists, the sample configuration has no finding, the systemd unit passes
# `systemd-analyze verify` and logrotate reads its snippet.
# Usage: check_install.sh BUILD_DIR PREFIX SYSCONFDIR UNITDIR
set -euo pipefail
build=$1 prefix=$2 sysconf=$3 unitdir=$4
case $unitdir in /*) ;; *) unitdir=$prefix/$unitdir ;; esac
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
skipped=()

DESTDIR=$dest cmake --install "$build" >/dev/null
root=$dest$prefix
for f in "$root/sbin/hvsyslogd" "$root/bin/hvlogger" \
  "$root/share/man/man8/hvsyslogd.8" "$root/share/man/man1/hvlogger.1" "$root/share/man/man5/hvsyslog.conf.5" \
  "$dest$sysconf/hvsyslog/syslog.conf" "$dest$sysconf/default/hvsyslogd" "$dest$sysconf/logrotate.d/hvsyslog" \
  "$dest$unitdir/hvsyslogd.service"; do
  [ -f "$f" ] || fail "not installed: ${f#"$dest"}"
done
for f in "$root/sbin/hvsyslogd" "$root/bin/hvlogger"; do
  [ -x "$f" ] || fail "not executable: ${f#"$dest"}"
done
[ "$failed" = 0 ] || exit 1

# Every page renders without a warning; groff names the line at fault.
for page in "$root"/share/man/man*/*; do
  out=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on $(basename "$page")"
  [ -z "$out" ] || fail "groff warns on $(basename "$page"): $out"
  if command -v man >/dev/null; then
    out=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l failed on $(basename "$page")"
    [ -z "$out" ] || fail "man -l warns on $(basename "$page"): $out"
  fi
done

# Each option that a program's --help lists appears in its page (as roff
# writes it: every "-" as "\-").
documents_options() {
  local program=$1 page=$2 option
  for option in $("$program" --help | grep -oE '^  -[-a-z]+'); do
    grep -qF -- "${option//-/\\-}" "$page" || fail "$(basename "$page") does not document $option"
  done
}
documents_options "$root/sbin/hvsyslogd" "$root/share/man/man8/hvsyslogd.8"
documents_options "$root/bin/hvlogger" "$root/share/man/man1/hvlogger.1"

out=$("$root/sbin/hvsyslogd" --check -f "$dest$sysconf/hvsyslog/syslog.conf" 2>&1) ||
  fail "the installed syslog.conf has findings: $out"

# The unit names the installed program and the installed configuration.
unit=$dest$unitdir/hvsyslogd.service
grep -qxF "ExecStart=$prefix/sbin/hvsyslogd -f $sysconf/hvsyslog/syslog.conf \$HVSYSLOGD_OPTIONS" "$unit" ||
  fail "ExecStart does not name $prefix/sbin/hvsyslogd and $sysconf/hvsyslog/syslog.conf"
if command -v systemd-analyze >/dev/null; then
  # verify checks that the programs and the man pages of the unit exist: point
  # it at the installed tree.
  mkdir -p "$dest/verify"
  sed "s#$prefix/sbin/#$root/sbin/#g" "$unit" >"$dest/verify/hvsyslogd.service"
  out=$(MANPATH=$root/share/man systemd-analyze verify "$dest/verify/hvsyslogd.service" 2>&1) ||
    fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
else
  skipped+=("systemd-analyze is not installed: the unit was not verified")
fi

if command -v logrotate >/dev/null; then
  # -d reads the snippet and shows what it would do, changing nothing.
  out=$(logrotate -d -s "$dest/logrotate.state" "$dest$sysconf/logrotate.d/hvsyslog" 2>&1) ||
    fail "logrotate -d: $out"
  if grep -qiE '^error|unknown option|unexpected' <<<"$out"; then fail "logrotate -d: $out"; fi
else
  skipped+=("logrotate is not installed: its snippet was not read")
fi

[ "$failed" = 0 ] || exit 1
for reason in "${skipped[@]}"; do echo "note: $reason"; done
echo "install tree of $build checked"
