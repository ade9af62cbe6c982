#!/bin/sh
# Builds the exe that ships and the benchmark's programs, then measures the launcher against the
# baseline, and its wait against the wait loop's, under Wine on a virtual display of its own:
# prints a table, writes build/bench.json.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake --preset mingw-i686 >/dev/null
cmake --build --preset mingw-i686 -j "$(nproc)" --target bench_driver shipped_launcher
build=$PWD/build
# A Wine prefix of the benchmark's own, so that no test run shares its server or its timings.
prefix=$build/bench-prefix
sh scripts/wine-prefix.sh "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Windows paths of the files, through Wine's Z: drive.
win() { printf 'Z:%s' "$1" | tr / '\\'; }
status=0
# The driver ends every program it starts. Wine's server for the prefix, with whatever is left in
# it, ends before the display does; a run that hangs is stopped after 12 minutes.
timeout -k 10 720 sh scripts/with-display.sh sh -c \
  'status=0; wine "$@" || status=$?; wineserver -k 2>/dev/null; exit $status' sh \
  "$build/bench/bench_driver.exe" \
  "$(win "$build/shipped/launcher.exe")" "$(win "$build/bench/baseline.exe")" \
  "$(win "$build/bench/wait_loop.exe")" \
  "$(win "$build/bench/ProgramFiles")" "$(win "$PWD/resources/launcher.ico")" \
  "$(win "$build/bench.json")" || status=$?
wineserver -k 2>/dev/null || true
exit $status
