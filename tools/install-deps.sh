#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages (as root).
# With --windows also the MinGW-w64 cross compilers and Wine, for the Windows
# build and its tests.
set -euo pipefail
packages=(
  cmake g++ make pkg-config
  libasio-dev          # sockets, resolver, event loop (header only)
  googletest libgtest-dev libgmock-dev
  libsystemd-dev systemd  # the journal, and journald for its test
  zlib1g-dev           # gzip of rotated log files
  libssl-dev openssl   # TLS listeners (OpenSSL 3); the tests make certificates with openssl
  libbenchmark-dev
  clang                # libFuzzer targets (tools/test.sh fuzzes each for 60 s)
  clang-tidy           # static analysis of the programs' sources (.clang-tidy)
  ccache               # keeps repeated builds of the test command short
  bsdutils             # util-linux logger, a peer in the tests
  rsyslog              # a peer in the tests: forwards into the daemon and reads its forwards
  rsyslog-openssl      # rsyslog's TLS driver: a TLS client of the daemon in the tests
  iproute2             # ip: loopback up in the tests' private network namespaces
  man-db logrotate     # the install test renders the man pages and reads the logrotate snippet
  dpkg-dev procps      # cpack -G DEB finds the libraries with dpkg-shlibdeps; the unit's kill
  valgrind             # callgrind counts bench/instructions_per_message.sh
  libnats-dev          # the NATS C client: the nats:// JetStream action
  nats-server          # JetStream servers that the NATS tests and bench start
  python3-prometheus-client  # the /metrics test reads the counters with Prometheus's own parser
  chromium chromium-driver python3-selenium  # the HTTP view's page tested in headless Chromium
  libnss3-tools  # certutil: the test CA in Chromium's store for the page over HTTPS
)
if [ "${1:-}" = --windows ]; then
  packages+=(
    g++-mingw-w64-x86-64-posix  # posix-thread cross compilers and windres; not the
                                # mingw-w64 metapackage, which adds 1.2 GB unused
    libz-mingw-w64-dev          # zlib for the Windows build (rotated log files)
    wine wine64                 # runs the Windows test programs
    wixl msitools               # the installer package (tools/msi.sh); msibuild edits its tables
  )
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
