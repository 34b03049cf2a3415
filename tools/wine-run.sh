#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine, for CTest and for the
# test discovery of the build:  wine-run.sh <wine prefix> <program.exe> [args]
#
# The prefix is made on first use. Wine's helper processes (its server and
# services) outlive the program and keep every descriptor they inherited, so
# CTest would wait on the output pipes for as long as they live: the
# program's output goes to files, which are printed once it has ended.
set -uo pipefail
prefix=$(realpath -m "$1")  # Wine takes only an absolute prefix
shift
export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono or Gecko: they are not installed, and nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# A server that stays a minute after its last program, so that a run of many
# short tests does not start one per test.
start_server() { wineserver -p60 </dev/null >/dev/null 2>&1; }

if [ ! -e "$prefix/.hv-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -e "$prefix/.hv-ready" ]; then
    start_server
    wineboot -i </dev/null >/dev/null 2>&1 || { echo "wine-run.sh: wineboot -i failed in $prefix" >&2; exit 1; }
    touch "$prefix/.hv-ready"
  fi
  exec 9>&-
fi

# A test that binds port 514 (CTest sets HV_WINE_OWN_SERVER for those) runs
# with a Wine server of its own, ended with the test. Now and then Wine 8's
# server keeps a socket after the process that owned it was terminated: a
# wait of one of its threads on the socket (the daemon's reactor thread waits
# in select()) stays behind with the terminated thread and holds the socket.
# After a test ends its daemon that way, port 514 would stay taken for every
# later test of a shared server. Windows itself cancels a terminated
# process's waits and closes its sockets. The own prefix shares the made
# one's files through links; the server keeps its registry (where the
# service test registers its service) in copies.
own_prefix=
if [ -n "${HV_WINE_OWN_SERVER:-}" ]; then
  own_prefix=$(mktemp -d "$prefix.own.XXXXXX")
  for entry in "$prefix"/* "$prefix"/.update-timestamp "$prefix"/.hv-ready; do
    [ -e "$entry" ] && ln -s "$entry" "$own_prefix/"
  done
  rm -f "$own_prefix"/*.reg
  cp "$prefix"/*.reg "$own_prefix"/
  export WINEPREFIX=$own_prefix
  # The previous test's daemon was killed with its server, but the system
  # closes its sockets only once the killed process has run to its end; on
  # a busy machine the next test could meet port 514 still taken ("Could not
  # bind socket"). Wait for the port, up to 10 s.
  for _ in $(seq 100); do
    [ -z "$(ss -Hlun 'sport = :514' 2>/dev/null)" ] && break
    sleep 0.1
  done
fi
start_server

out=$(mktemp "${TMPDIR:-/tmp}/hv-wine-out.XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/hv-wine-err.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT
started=${EPOCHREALTIME/./}
wine "$@" </dev/null >"$out" 2>"$err"
status=$?
# Now and then (about once in a few hundred runs) wine ends at once with no
# output at all; say so, with how it ended, so that the next one can be read.
if [ "$status" != 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
  echo "wine-run.sh: wine ended with status $status after $(((${EPOCHREALTIME/./} - started) / 1000)) ms and wrote nothing;" \
    "$(pgrep -c wineserver || true) Wine servers running" >>"$err"
fi
if [ -n "$own_prefix" ]; then
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  rm -rf "$own_prefix"
fi
cat "$out"
cat "$err" >&2
exit $status
