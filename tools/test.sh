#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the whole test suite three
# times: a plain build and one with AddressSanitizer and
# UndefinedBehaviorSanitizer on this machine, then the Windows build (MinGW-w64
# cross compilers) under Wine, in a fresh Wine prefix below its build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --windows
jobs=$(nproc)
# Compiled objects are kept by ccache, so that a second run, also from another
# clone, builds only what changed.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$PWD
  # Objects with debug information are otherwise keyed by the folder they
  # were built in, so that no other clone ever hits them.
  export CCACHE_NOHASHDIR=1
fi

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
  # The /usr prefix makes the plain build the Debian package's tree too.
  cmake -S . -B "$dir" "${launcher[@]}" -DHV_SANITIZE=$sanitize -DHV_BENCH=$bench -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== tests: $variant build"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
  print_skips "$dir"
  if [ "$variant" = plain ]; then
    echo "== the Debian package: cpack, apt-get install, checks, purge"
    bash tools/check-package.sh "$dir"
  fi
  echo "== $variant build and tests: ${SECONDS} s"
  SECONDS=0
done

# Coverage-guided fuzzing of what reads outside input (the datagram reader,
# the configuration reader, the field splitter): each libFuzzer target runs
# 60 s from its seed corpus in fuzz/corpus; any finding fails the run and is
# kept in build/fuzz/findings for reproduction.
dir=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" "${launcher[@]}" -DHV_FUZZ=ON -DHV_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target hv_fuzz_message hv_fuzz_config hv_fuzz_fields
mkdir -p "$dir/findings"
fuzz_failed=0
for target in message config fields; do
  corpus=$(mktemp -d)
  cp fuzz/corpus/$target/* "$corpus"/
  echo "== fuzz: $target, 60 s"
  if ! "$dir/fuzz/hv_fuzz_$target" -max_total_time=60 -print_final_stats=1 \
      -artifact_prefix="$dir/findings/$target-" "$corpus" >"$dir/findings/$target.log" 2>&1; then
    echo "   finding in $target: see $dir/findings/$target.log"
    tail -n 40 "$dir/findings/$target.log"
    fuzz_failed=1
  fi
  grep -E '^stat::number_of_executed_units' "$dir/findings/$target.log" || true
  rm -rf "$corpus"
done
[ "$fuzz_failed" = 0 ] || exit 1
echo "== fuzz: ${SECONDS} s"
SECONDS=0

# The programs built with clang, and clang-tidy's checks (.clang-tidy) over
# their sources: any finding fails the run.
dir=build/clang
CC=clang CXX=clang++ cmake -S . -B "$dir" "${launcher[@]}" -DHV_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build "$dir" -j "$jobs" --target hvsyslogd hvlogger
echo "== clang-tidy"
if ! run-clang-tidy -p "$dir" -j "$jobs" -quiet "$PWD/(daemon|syslog|util|logger|platform)/" >"$dir/tidy.log" 2>&1 ||
    grep -qE '(warning|error): ' "$dir/tidy.log"; then
  grep -E -A3 '(warning|error): ' "$dir/tidy.log" || tail -n 20 "$dir/tidy.log"
  exit 1
fi
echo "   $(grep -c '^clang-tidy' "$dir/tidy.log") files checked, no findings"
echo "== clang build and clang-tidy: ${SECONDS} s"
SECONDS=0

# The Windows build. Its test programs run through tools/wine-run.sh, which
# makes the prefix on first use (the test discovery of the build).
dir=build/windows
prefix=$PWD/$dir/wineprefix
# The prefix's server, and those of the port 514 tests (tools/wine-run.sh)
# that a timeout left behind.
stop_wine() {
  local p
  for p in "$prefix" "$prefix".own.*; do
    [ -d "$p" ] && { WINEPREFIX=$p wineserver -k >/dev/null 2>&1 || true; }
  done
  return 0
}
trap stop_wine EXIT
stop_wine
rm -rf "$prefix" "$prefix.lock" "$prefix".own.*
cmake -S . -B "$dir" "${launcher[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build "$dir" -j "$jobs"
echo "== tests: windows build under Wine ($(wine --version 2>/dev/null))"
# A test that fails under Wine runs once more, and the retries are listed:
# now and then (2 of 6 whole runs on the development machine) one test fails
# and passes when run again; the one whose output was kept had ended at once
# with no output at all, before the program under test could write
# anything. The Linux runs above never retry.
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --repeat until-pass:2
awk '/^[0-9]+\/[0-9]+ Test: /{name = $3} /^Test Failed\./{print "   run again after a failure under Wine: " name}' \
  "$dir/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u || true
print_skips "$dir"
echo "== hvlogger.exe and hvsyslogd.exe under Wine meet this system"
HV_WINDOWS_BUILD=$PWD/$dir build/plain/tests/test_e2e --gtest_brief=1 --gtest_filter='*UnderWine.*'
echo "== windows build and tests: ${SECONDS} s"
