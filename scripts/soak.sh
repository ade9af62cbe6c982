#!/bin/sh
# The full soak (docs/soak.md): drives the launcher, or the benchmark's wait loop, through CYCLES
# cycles (10,000 by default) under Wine, and fails when what it reads grew. Not part of CI.
# Usage: soak.sh [--wait-loop] [CYCLES]
set -eu
cd "$(dirname "$0")/.."
. runner/processes.sh
. runner/wine-env.sh
become_subreaper "$0" "$@"
program=launcher
if [ "${1:-}" = --wait-loop ]; then program=wait-loop; shift; fi
usage() {
  echo "usage: soak.sh [--wait-loop] [CYCLES]" >&2
  exit 2
}
[ $# -le 1 ] || usage
cycles=${1:-10000}
case $cycles in
  '' | *[!0-9]* | 0*) echo "soak.sh: CYCLES must be a whole number from 1" >&2; usage ;;
esac
sh scripts/install-deps.sh
cmake --preset mingw-i686 >/dev/null
cmake --build --preset mingw-i686 -j "$(nproc)" --target soak_tests
build=$PWD/build
# A prefix of the soak's own: no test run shares its server or its timings, and ending the
# server at the end ends nothing else.
prefix=$build/soak-prefix
if [ $program = wait-loop ]; then
  # The release tree, configured as the tests and the benchmark configure it.
  cmake -DSOURCE_DIR="$PWD" -P cmake/configure_shipped.cmake >/dev/null
  cmake --build --preset release-i686 -j "$(nproc)" --target wait_loop
  prefix=$build/soak-wait-loop-prefix
fi
sh runner/wine-prefix.sh "$prefix"
wine_env "$prefix"
if [ $program = wait-loop ]; then
  LAUNCHER_PROGRAM=$(windows_path "$PWD/build-release/bench/wait_loop.exe")
  export LAUNCHER_PROGRAM
  wineserver -k 2>/dev/null || true
fi
out=$(mktemp) rc=$(mktemp)
trap 'rm -f "$out" "$rc"' EXIT
# To a file, not a pipe, which programs left by a crashed server would hold open (docs/testing.md).
# A cycle takes about a tenth of a second; a run that takes ten times as long has hung.
{
  status=0
  SOAK_CYCLES="$cycles" timeout -k 10 $((600 + cycles)) sh runner/with-display.sh \
    sh -c '. runner/wine-env.sh; wine_and_end_server "$@"' sh "$build/tests/soak_tests.exe" \
    --gtest_filter='Soak.*' || status=$?
  echo "$status" >"$rc"
} >"$out" 2>&1 </dev/null &
tail -n +1 -f --pid=$! "$out"
# Wine's server for the soak's own prefix, with whatever is left in it, then what is left of the
# run, by pid: Wine's programs that outlive a crashed server, which wineserver -k does not reach.
wineserver -k 2>/dev/null || true
end_descendants
status=$(cat "$rc")
# The program's verdict, as the last line. A program whose Wine server went away under it ends
# with exit code 0 where it stopped: without the verdict, the run did not reach its end.
verdict=$(grep -E '^soak: (passed|FAILED)' "$out" | tail -n 1 || true)
if [ -z "$verdict" ]; then
  echo "soak: FAILED: the run stopped before its end (exit code $status, no verdict)"
  exit 1
fi
echo "$verdict"
case $verdict in
  'soak: passed'*) [ "$status" -eq 0 ] || { echo "soak: FAILED: exit code $status"; exit 1; } ;;
  *) exit 1 ;;
esac
