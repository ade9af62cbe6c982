#!/bin/sh
# Runs ctest on the current display, with one Wine server for the build's prefix all through the
# run: Wine's background programs (services.exe, explorer.exe, ...) then start once, with a
# program that keeps the server up and whose output goes nowhere, instead of with some test.
# Usage: run-tests.sh [--build DIR] CTEST-ARGUMENTS...   (DIR: the build tree, build/ by default)
set -eu
build=$PWD/build
if [ "${1:-}" = "--build" ]; then build=$(cd "$2" && pwd); shift 2; fi
HELPER_SLEEP_MS=86400000 "$build/wine-run" "$build/tests/child_helper.exe" \
  </dev/null >/dev/null 2>&1 &
holder=$!
# Wine's programs of this prefix that outlive its server: after a crash of the server they hang,
# and wineserver -k no longer reaches them. They are ended by their pids.
orphans() {
  for process in /proc/[0-9]*; do
    tr '\0' '\n' 2>/dev/null <"$process/environ" | grep -qx "WINEPREFIX=$build/wineprefix" &&
      echo "${process#/proc/}"
  done
}
end() {
  kill "$holder" 2>/dev/null || true
  WINEPREFIX="$build/wineprefix" wineserver -k 2>/dev/null || true
  # shellcheck disable=SC2046
  kill -9 $(orphans) 2>/dev/null || true
}
trap end EXIT INT TERM
# The background programs are running once a second program has run.
"$build/wine-run" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
# Under load Wine's server has been seen to crash ("wineserver crashed"): every test then running
# in the prefix hangs until its time-out, and the next program starts a new server. A test that
# times out runs once more, and the log shows both runs; a test that fails does not.
ctest --repeat after-timeout:2 "$@"
