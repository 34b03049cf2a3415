#!/usr/bin/env bash
# Builds the Windows installer package of a Windows build with wixl
# (Debian's wixl and msitools):
#   msi.sh <windows build folder> [VERSION] [OUT.msi]
# VERSION is the project's x.y.z by default; OUT is <build>/hvsyslog-VERSION.msi.
# wixl has no words for two component attributes that the package needs,
# nor for the point where an upgrade removes the older version: msibuild
# sets them in the tables afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
version=${2:-$(sed -n 's/^project(hvsyslog VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")}
out=${3:-$build/hvsyslog-$version.msi}
for program in daemon/hvsyslogd logger/hvlogger; do
  [ -f "$build/$program.exe" ] || { echo "msi.sh: $build/$program.exe is missing: build the Windows build first" >&2; exit 1; }
done
# wixl takes the files by relative names: they are gathered in one folder.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build/daemon/hvsyslogd.exe" "$build/logger/hvlogger.exe" "$root/packaging/windows/syslog.conf" "$stage"/
out=$(realpath -m "$out")
(cd "$stage" && wixl -a x64 -D Version="$version" -o "$out" "$root/packaging/windows/hvsyslog.wxs")
# Component attributes: 256 64-bit, 16 permanent (left by removal and by the
# removal of an upgrade), 128 never overwrite (an existing file is kept).
# RemoveExistingProducts right after InstallValidate: the older version is
# removed whole (its service, its rule) before this one installs, so that
# its removal cannot delete the service this one registers.
msibuild "$out" \
  -q "UPDATE Component SET Attributes = 400 WHERE Component = 'Configuration'" \
  -q "UPDATE Component SET Attributes = 272 WHERE Component = 'Logs'" \
  -q "UPDATE InstallExecuteSequence SET Sequence = 1450 WHERE Action = 'RemoveExistingProducts'"
echo "$out"
