#!/usr/bin/env bash
# Installs the dependencies, builds the daemon and the client (nothing else),
# and starts hvsyslogd in the foreground on the sample configuration, with
# its log files below ./run/log. Without arguments it listens on UDP port
# 514, which needs root (or CAP_NET_BIND_SERVICE); arguments go to the
# daemon, for example `bash tools/run.sh --udp 127.0.0.1:5514`.
# Stop it with Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build/plain >/dev/null
cmake --build build/plain -j "$(nproc)" --target hvsyslogd hvlogger
mkdir -p run/log
sed "s#/var/log/hvsyslog#$PWD/run/log#g" examples/syslog.conf > run/syslog.conf
cd run
echo "hvsyslogd: configuration $PWD/syslog.conf, logs in $PWD/log"
echo "hvsyslogd: send a message from a second terminal: $(dirname "$PWD")/build/plain/logger/hvlogger -t test hello"
exec ../build/plain/daemon/hvsyslogd -f syslog.conf "$@"
