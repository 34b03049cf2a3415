#!/bin/sh
# Instructions hvsyslogd spends per received message, by callgrind: the daemon
# (one rule, *.* to a file) runs under valgrind; rounds of datagrams are
# queued into its socket while it is stopped and then drained in batches, as
# in hv_drain; only the drains are counted (the counters are zeroed once the
# daemon is ready). A figure that, unlike CPU time, does not depend on the
# load of the machine.
#
# usage: bench/instructions_per_message.sh BUILD_DIR [ROUNDS [PER_ROUND]]
# Run as root inside a private network, since it binds port 514:
#   unshare -n sh -c 'ip link set lo up && bench/instructions_per_message.sh build/plain'
# With HV_RULES=filters the daemon has the rules of hv_drain's
# hvsyslogd-filters instead: 19 rules :msg, contains, "nomatchN" and *.*.
# With HV_VIEW=1 the daemon also serves --http 127.0.0.1:8514 and a reader
# takes its live stream of every message (/api/stream) for the whole run.
set -eu
build=$(cd "$1" && pwd)
rounds=${2:-5}
per_round=${3:-4000}  # fits into a receive buffer of 8 MiB
folder=$(mktemp -d "${TMPDIR:-/tmp}/hv_instructions.XXXXXX")
trap 'rm -rf "$folder"' EXIT
{
  if [ "${HV_RULES:-}" = filters ]; then
    n=1
    while [ $n -le 19 ]; do
      printf ':msg, contains, "nomatch%d"\t%s/nomatch%d.log\n' $n "$folder" $n
      n=$((n + 1))
    done
  fi
  printf '*.*\t%s/messages.log\n' "$folder"
} >"$folder/syslog.conf"
lines() { if [ -f "$folder/messages.log" ]; then wc -l <"$folder/messages.log"; else echo 0; fi; }

cd "$folder"
view_port=8514
set -- -f "$folder/syslog.conf" -m 0
if [ "${HV_VIEW:-}" = 1 ]; then set -- "$@" --http "127.0.0.1:$view_port"; fi
valgrind --tool=callgrind --callgrind-out-file="$folder/callgrind.out" \
  "$build/daemon/hvsyslogd" "$@" >"$folder/daemon.out" 2>&1 &
daemon=$!
i=0
while [ "$(lines)" -eq 0 ]; do
  i=$((i + 1))
  if [ $i -gt 600 ]; then echo "hvsyslogd logged no probe in 60 s" >&2; kill "$daemon"; exit 1; fi
  "$build/bench/hv_loadgen" --count 1 --size 60 >/dev/null  # unlike the first datagram of a round
  sleep 0.1
done
if [ "${HV_VIEW:-}" = 1 ]; then
  python3 -c '
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"GET /api/stream HTTP/1.1\r\nHost: bench\r\n\r\n")
while s.recv(1 << 20): pass
' "$view_port" &
  reader=$!
  trap 'kill "$reader" 2>/dev/null; rm -rf "$folder"' EXIT
  # The history fills first (10 000 messages), so that the count is of a
  # full ring, as in a long run.
  for warm in 1 2 3; do
    kill -STOP "$daemon"
    "$build/bench/hv_loadgen" --count 4000 --batch 32 >/dev/null
    kill -CONT "$daemon"
    i=0
    while [ "$(lines)" -lt $((warm * 4000 + 1)) ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i + 1)); done
  done
fi
sleep 1
callgrind_control -z "$daemon" >/dev/null 2>&1
start=$(lines)
round=1
while [ $round -le "$rounds" ]; do
  kill -STOP "$daemon"
  "$build/bench/hv_loadgen" --count "$per_round" --batch 32 >/dev/null
  kill -CONT "$daemon"
  want=$((start + round * per_round))
  i=0
  while [ "$(lines)" -lt $want ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i + 1)); done
  round=$((round + 1))
done
callgrind_control -d "$daemon" >/dev/null 2>&1
messages=$(($(lines) - start))
kill -TERM "$daemon"
wait "$daemon" || true
total=$(callgrind_annotate "$folder/callgrind.out.1" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
echo "messages=$messages instructions=$total per_message=$((total / messages))"
