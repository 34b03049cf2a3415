#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the whole test suite three
# times: a plain build and one with AddressSanitizer and
# UndefinedBehaviorSanitizer on this machine, then the Windows build (MinGW-w64
# cross compilers) under Wine, in a fresh Wine prefix below its build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --windows
jobs=$(nproc)

# The reasons of the tests a run skipped, from CTest's log of that run.
print_skips() {
  local log=$1/Testing/Temporary/LastTest.log
  [ -f "$log" ] || return 0
  awk '/: Skipped$/ {reason = ""; collecting = 1; next}
       collecting && /^\[  SKIPPED \]/ {sub(/ \([0-9]+ ms\)$/, ""); print "   skipped " $4 ": " reason; collecting = 0; next}
       collecting {reason = reason (reason == "" ? "" : " ") $0}' "$log"
}

SECONDS=0
for variant in plain sanitize; do
  dir=build/$variant
  sanitize=OFF bench=ON
  [ "$variant" = sanitize ] && sanitize=ON bench=OFF
  # The plain build also builds the benchmark tools and runs their tests.
  cmake -S . -B "$dir" -DHV_SANITIZE=$sanitize -DHV_BENCH=$bench >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== tests: $variant build"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
  print_skips "$dir"
  echo "== $variant build and tests: ${SECONDS} s"
  SECONDS=0
done

# The Windows build. Its test programs run through tools/wine-run.sh, which
# makes the prefix on first use (the test discovery of the build).
dir=build/windows
prefix=$PWD/$dir/wineprefix
stop_wine() { WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
stop_wine
rm -rf "$prefix" "$prefix.lock"
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build "$dir" -j "$jobs"
echo "== tests: windows build under Wine ($(wine --version 2>/dev/null))"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
print_skips "$dir"
echo "== hvlogger.exe under Wine sends to a receiver of this system"
HV_WINDOWS_BUILD=$PWD/$dir build/plain/tests/test_e2e --gtest_brief=1 --gtest_filter='HvLoggerUnderWine.*'
echo "== windows build and tests: ${SECONDS} s"
