#!/usr/bin/env bash
# Installs the dependencies, builds, and starts hvsyslogd in the foreground on
# the sample configuration, with its log files below ./run/log. Needs root (or
# CAP_NET_BIND_SERVICE) for UDP port 514. Stop it with Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build/plain >/dev/null
cmake --build build/plain -j "$(nproc)"
mkdir -p run/log
sed "s#/var/log/hvsyslog#$PWD/run/log#g" examples/syslog.conf > run/syslog.conf
cd run
echo "hvsyslogd: configuration $PWD/syslog.conf, logs in $PWD/log"
exec ../build/plain/daemon/hvsyslogd -f syslog.conf "$@"
