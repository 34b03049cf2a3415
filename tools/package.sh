#!/usr/bin/env bash
# Builds the Debian package build/deb/hvsyslog_VERSION_ARCH.deb: a release
# build of the two programs, installed below /usr, with the man pages, the
# sample /etc/hvsyslog/syslog.conf, the systemd unit and the logrotate snippet.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build/deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DHV_TESTS=OFF >/dev/null
cmake --build build/deb -j "$(nproc)" --target hvsyslogd hvlogger
cd build/deb
cpack -G DEB
ls "$PWD"/hvsyslog_*.deb
