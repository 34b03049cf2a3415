#!/usr/bin/env bash
# The Windows programs call no ANSI ("...A") function of the system: every
# text they hand to Windows (paths, file names, error texts, registry and
# event-log strings, service and process names) goes through the UTF-16
# form, converted from UTF-8 at the call. An ANSI call reads and writes its
# text in the ANSI code page, which mangles what lies outside it (a log file
# "café.log" on a Japanese system, a Japanese error text on a western one).
# Lists the import table of each program and fails on any name ending in "A"
# imported from the system libraries that take texts (kernel32, advapi32,
# user32, shell32, shlwapi, version, ws2_32, wtsapi32, netapi32), but for
# the few below.
# Usage: windows_imports.sh OBJDUMP PROGRAM.exe...
set -uo pipefail
objdump=$1
shift

# Imports ending in "A" that pass no text of ours, each with its reason.
allowed=(
  # The C run-time's start-up code asks for the startup information; the
  # programs never read its text fields (desktop, title).
  GetStartupInfoA
  # Unnamed events, semaphores and timers of the threads library, the C++
  # run-time and Asio: a null name, no text.
  CreateEventA CreateSemaphoreA CreateWaitableTimerA
  # The run-time libraries look up their own modules by fixed ASCII names.
  GetModuleHandleA
  # Diagnostics of the run-time libraries, fixed ASCII texts.
  OutputDebugStringA
  # Asio's Windows version test: numbers only (the service-pack text unused).
  VerifyVersionInfoA
  # Asio's address texts: digits, dots, colons and hex only.
  WSAAddressToStringA WSAStringToAddressA
  # Asio's system error category calls it in message(), referenced by the
  # category's table; the programs take those texts from ErrorCodeMessage
  # (platform/system_error.h), which reads them with FormatMessageW.
  FormatMessageA
)

failed=0
for program in "$@"; do
  if ! table=$("$objdump" -p "$program"); then
    echo "FAIL: cannot read the import table of $program"
    failed=1
    continue
  fi
  # "DLL Name: KERNEL32.dll" opens each library's list of "vma hint name".
  found=$(awk '
    /^[ \t]*DLL Name:/ { dll = tolower($3); next }
    dll ~ /^(kernel32|advapi32|user32|shell32|shlwapi|version|ws2_32|wtsapi32|netapi32)\.dll$/ && NF == 3 && $3 ~ /[a-z0-9]A$/ { print dll ": " $3 }
    /^$/ { dll = "" }
  ' <<<"$table")
  count=0
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    name=${line##*: }
    ok=0
    for a in "${allowed[@]}"; do [ "$name" = "$a" ] && ok=1; done
    [ $ok = 1 ] && continue
    echo "FAIL: $(basename "$program") imports the ANSI call $line"
    failed=1
  done <<<"$found"
done
exit $failed
