#!/bin/sh
# Runs a test program through the Wine wrapper (build/wine-run) on a Wine server of its own, in a
# prefix of its own made on first use as the build's is, so that a crash of that server stops no
# other test (docs/testing.md). The server runs with core dumps on and ends with the test; a core
# that it leaves goes into OUTPUTS, as $LAUNCHER_TEST_NAME.wineserver.core, and the test's log
# names it.
# Usage: wine-run-own-server.sh PREFIX OUTPUTS WINE-RUN TEST-PROGRAM [ARGUMENTS...]
set -eu
prefix=$1 outputs=$2 wine_run=$3
shift 3
runner=$(dirname "$0")
. "$runner/wine-env.sh"
. "$runner/processes.sh"
. "$runner/wine-server.sh"
wine_env "$prefix"
WINE_RUN_PREFIX=$prefix
export WINE_RUN_PREFIX
log=$outputs/$LAUNCHER_TEST_NAME.log
kept=$outputs/$LAUNCHER_TEST_NAME.wineserver.core
mkdir -p "$outputs"
flock "$prefix.lock" sh "$runner/wine-prefix.sh" "$prefix" "${WINE_RUN_ARCH:-win32}"
# A server that an earlier program left up is not this test's (runner/wine-server.sh).
: >"$outputs/$LAUNCHER_TEST_NAME.server.log"
outlast_server "$outputs/$LAUNCHER_TEST_NAME.server.log"
start_server_with_cores "$outputs/$LAUNCHER_TEST_NAME.server.log"
server=$(prefix_server) core=""
if [ -n "$server" ]; then
  core=$(core_file "$server")
  # A crashed server's programs hang, and ctest ends the test at its time-out, before this script
  # keeps the core: the run after it does, into the log of the run that crashed, which
  # build/wine-run then moves to NAME.previous.log.
  keep_core "$core" "$kept" >>"$log" || true
fi
trap 'wineserver -k 2>/dev/null || true
  if [ -n "$core" ]; then keep_core "$core" "$kept" | tee -a "$log" >&2; fi' EXIT
"$wine_run" --gtest "$@"
