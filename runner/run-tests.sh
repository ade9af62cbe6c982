#!/bin/sh
# Runs ctest once on the current display, with one Wine server all through the run, and ends what
# the run started and nothing else; a crash of Wine's server fails the run (docs/testing.md).
# Usage: run-tests.sh [--build DIR] CTEST-ARGUMENTS...   (DIR: the build tree, build/ by default)
set -eu
. "$(dirname "$0")/processes.sh"
. "$(dirname "$0")/wine-env.sh"
become_subreaper "$0" "$@"
build=$PWD/build
if [ "${1:-}" = "--build" ]; then build=$(cd "$2" && pwd); shift 2; fi
outputs=$build/test-output
mkdir -p "$outputs"
# The 64-bit column's prefix, in a build that has that column (docs/testing.md).
prefix64=$(cat "$build/wine-prefix64" 2>/dev/null || true)

end() {
  trap - EXIT
  set +f
  # The prefix's server, if this run started it, ends with its programs.
  server=$("$build/wine-run" --server 2>/dev/null || true)
  if [ -n "$server" ] && descendants | grep -qx "$server"; then
    WINEPREFIX="$build/wineprefix" wineserver -k 2>/dev/null || true
  fi
  if [ -n "$prefix64" ]; then
    server=$(WINE_RUN_PREFIX=$prefix64 "$build/wine-run" --server 2>/dev/null || true)
    if [ -n "$server" ] && descendants | grep -qx "$server"; then
      WINEPREFIX="$prefix64" wineserver -k 2>/dev/null || true
    fi
  fi
  end_descendants
}
trap end EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# Usage: hold_server PREFIX ARCH SUFFIX
# The prefix's server, unless one runs already, starts here with core dumps on (wine-env.sh),
# and a program holds it up all through the run; its log, run-tests.serverSUFFIX.log, is this
# run's alone and says where its core would go. Wine's background programs run once a second
# program has run. Sets held_pid and held_core to a server's pid and the path of its core, if
# this run started it, or to nothing; the path is read now, as a crashed server's folder cannot be.
hold_server() {
  held_pid="" held_core=""
  log=$outputs/run-tests.server$3.log
  if [ -f "$log" ]; then mv -f "$log" "$outputs/run-tests.server$3.previous.log"; fi
  : >"$log"
  if [ -z "$(WINE_RUN_PREFIX=$1 "$build/wine-run" --server 2>/dev/null)" ]; then
    flock "$1.lock" sh "$(dirname "$0")/wine-prefix.sh" "$1" "$2"
    WINEPREFIX="$1" start_server_with_cores "$log"
  fi
  pid=$(WINE_RUN_PREFIX=$1 "$build/wine-run" --server 2>/dev/null || true)
  if [ -n "$pid" ] && descendants | grep -qx "$pid"; then
    held_pid=$pid held_core=$(core_file "$pid")
    # A core there is an earlier run's, which ended before it could keep it.
    keep_core "$held_core" "$outputs/wineserver$3.earlier.core" \
      >>"$outputs/run-tests.server$3.previous.log" || true
    echo "run-tests.sh: Wine's server, pid $pid, $(readlink "/proc/$pid/exe"), core limit" \
      "$(awk '/^Max core file size/ { print $5 }' "/proc/$pid/limits"), core if it crashes:" \
      "$held_core" >>"$log"
  fi
  LAUNCHER_TEST_NAME=run-tests.holder$3 HELPER_SLEEP_MS=86400000 WINE_RUN_PREFIX=$1 \
    WINE_RUN_ARCH=$2 "$build/wine-run" "$build/tests/child_helper.exe" </dev/null >/dev/null 2>&1 &
  LAUNCHER_TEST_NAME=run-tests.start$3 WINE_RUN_PREFIX=$1 WINE_RUN_ARCH=$2 \
    "$build/wine-run" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
}

# Usage: keep_server_core PID CORE SUFFIX
# The core of a server that this run started and that crashed goes beside the logs, and the
# server's log names it.
keep_server_core() {
  if [ -n "$1" ]; then
    keep_core "$2" "$outputs/wineserver$3.$1.core" | tee -a "$outputs/run-tests.server$3.log" >&2
  fi
}

hold_server "$build/wineprefix" win32 ""
server=$held_pid core=$held_core
# The 64-bit column's prefix, where the 32-bit programs run under WoW64, the same way.
server64="" core64=""
if [ -n "$prefix64" ]; then
  hold_server "$prefix64" win64 64
  server64=$held_pid core64=$held_core
fi
# When Wine's server dies, the tests then running hang until their time-out or stop short, and
# fail: nothing runs again, and the run's last line names the server as what failed.
status=0
ctest --output-log "$outputs/run-tests.ctest.log" "$@" &
wait $! || status=$?
keep_server_core "$server" "$core" ""
keep_server_core "$server64" "$core64" 64

# Usage: name_server_crash SUFFIX
# Says that the prefix's server crashed during the run, if its log or the holder's says so (Wine's
# own message, the core kept, or the wrapper's line that the server went away), and where its core
# is; returns whether it crashed.
name_server_crash() {
  grep -Eqs "wineserver crashed|^wine-run: Wine's server .* went away during the run$" \
    "$outputs/run-tests.server$1.log" "$outputs/run-tests.holder$1.log" || return 1
  kept=$(sed -n 's/^wineserver crashed: its core is //p' "$outputs/run-tests.server$1.log")
  [ -n "$kept" ] || kept="none kept, see $outputs/run-tests.server$1.log"
  echo "run-tests.sh: Wine's server crashed during the run (its core: $kept); the tests that" \
    "failed with it are not run again: see docs/testing.md, \"Wine's server crash\"" >&2
}
if name_server_crash ""; then status=1; fi
if [ -n "$prefix64" ] && name_server_crash 64; then status=1; fi
exit "$status"
