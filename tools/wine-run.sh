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
start_server

out=$(mktemp "${TMPDIR:-/tmp}/hv-wine-out.XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/hv-wine-err.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT
wine "$@" </dev/null >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
exit $status
