#!/usr/bin/env bash
# Installs the dependencies, builds, and starts hvsyslogd on the sample
# configuration in ./run (logs appear there). Stop it with Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build/plain >/dev/null
cmake --build build/plain -j "$(nproc)"
mkdir -p run
cp -n examples/syslog.conf run/syslog.conf 2>/dev/null || true
cd run
exec ../build/plain/daemon/hvsyslogd -f syslog.conf "$@"
