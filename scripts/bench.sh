#!/bin/sh
# Builds the exe that ships and the benchmark's programs, all in the release-i686 build (Clang,
# lld, the -win32 runtime, LTO, the launcher's link options), then measures the launcher against
# the baseline, and its wait and its exit to result against the wait loop's, under Wine on a
# virtual display of its own: prints a table, writes build/bench.json. With --fallback it measures
# the copy of the exe that ships in which one letter of SetDefaultDllDirectories is changed
# (build-release/launcher-fallback.exe, cmake/hide-function.sh), so that the start-up takes its
# path for the Windows whose kernel32 lacks it, and writes build/bench-fallback.json.
# Usage: bench.sh [--fallback]
set -eu
case $#:${1:-} in
  0: | 1:--fallback) ;;
  *) echo "usage: bench.sh [--fallback]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
. runner/wine-env.sh
sh scripts/install-deps.sh
# Configured as the tests configure it, anew when the preset or a toolchain file changed.
cmake -DSOURCE_DIR="$PWD" -P cmake/configure_shipped.cmake >/dev/null
cmake --build --preset release-i686 -j "$(nproc)" --target bench_driver launcher_fallback
release=build-release
mkdir -p build
launcher=$release/launcher.exe json=build/bench.json
if [ "${1:-}" = --fallback ]; then
  # The copy that the planted-DLL test runs too (CMakeLists.txt, target launcher_fallback).
  launcher=$release/launcher-fallback.exe json=build/bench-fallback.json
fi
# A Wine prefix of the benchmark's own, so that no test run shares its server or its timings.
prefix=$PWD/build/bench-prefix
sh runner/wine-prefix.sh "$prefix"
wine_env "$prefix"
# The driver gets the checkout's Windows path, through Wine's Z: drive, and the other paths
# relative to it, which the JSON file records.
checkout=$(windows_path "$PWD")
wineserver -k 2>/dev/null || true
status=0
# The driver ends every program it starts. Wine's server for the prefix, with whatever is left in
# it, ends before the display does; a run that hangs is stopped after 30 minutes.
timeout -k 10 1800 sh runner/with-display.sh sh -c '. runner/wine-env.sh; wine_and_end_server "$@"' \
  sh "$release/bench/bench_driver.exe" "$checkout" \
  "$launcher" "$release/bench/baseline.exe" "$release/bench/wait_loop.exe" \
  "$release/bench/ProgramFiles" resources/launcher.ico "$json" || status=$?
wineserver -k 2>/dev/null || true
exit $status
