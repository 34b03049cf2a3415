#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages (as root).
set -euo pipefail
packages=(
  cmake g++ make pkg-config
  libasio-dev          # sockets, resolver, event loop (header only)
  googletest libgtest-dev libgmock-dev
  libsystemd-dev systemd  # the journal, and journald for its test
  libbenchmark-dev
  bsdutils             # util-linux logger, a peer in the tests
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
