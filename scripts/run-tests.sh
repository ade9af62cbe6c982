#!/bin/sh
# Runs ctest on the current display with one Wine server all through the run, and ends what the
# run started and nothing else; a test that timed out is run again (docs/testing.md).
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
# When Wine's server dies, the tests then running hang until their time-out and the next program
# starts a new server: a test that times out runs once more, and ctest's log, read below, shows
# both runs.
log=$outputs/run-tests.ctest.log
status=0
ctest --repeat after-timeout:2 --output-log "$log" "$@" &
wait $! || status=$?
keep_server_core "$server" "$core" ""
keep_server_core "$server64" "$core64" 64

# ctest's log, read once for both checks below: a line for each test, its name and then the
# outcome of each of its runs in order (passed, timeout or failed), from ctest's lines
# "[N/M ]Test #K: NAME .....   Passed    0.05 sec" (or ***Timeout, ***Failed, ...).
outcomes() {
  awk '{ for (i = 1; i < NF; i++) if ($i ~ /^#[0-9]+:$/) {
      name = $(i + 1)
      outcome = / Passed +[0-9.]+ sec/ ? "passed" : /\*\*\*Timeout / ? "timeout" : "failed"
      if (!(name in runs)) order[++count] = name
      runs[name] = runs[name] " " outcome
      break
    } }
    END { for (k = 1; k <= count; k++) print order[k] runs[order[k]] }' "$1"
}
results=$(outcomes "$log")
# The wrapper's line in a test's log when the server that ran as the test started went away
# during it (cmake/wine-run.in).
server_gone_line="^wine-run: Wine's server for the prefix (pid [0-9]*) went away during the run$"

# When Wine's server crashes (its log says so, or the holder's, for a server without core dumps),
# the tests then running stop short with no failure of their own: those run once more and must
# then pass. A failed test counts as stopped so only when its own log has the wrapper's line that
# the server went away during it, and no failure; any other failure (an assertion, a crash of its
# own, a time-out without that line) fails the run.
if [ "$status" -ne 0 ] &&
  cat "$outputs/run-tests.holder.log" "$outputs/run-tests.holder64.log" \
    "$outputs/run-tests.server.log" "$outputs/run-tests.server64.log" 2>/dev/null |
  grep -q "wineserver crashed"; then
  stopped="" other=false
  set -f
  for name in $(printf '%s\n' "$results" | awk 'NF > 1 && $NF != "passed" { print $1 }'); do
    if [ -f "$outputs/$name.log" ] && grep -q "$server_gone_line" "$outputs/$name.log" &&
      ! grep -q '^\[  FAILED  \]' "$outputs/$name.log"; then
      stopped="$stopped $name"
    else
      echo "run-tests.sh: $name failed, and its log ($outputs/$name.log) does not show Wine's" \
        "server going away during it: the run fails" >&2
      other=true
    fi
  done
  set +f
  if ! $other && [ -n "$stopped" ]; then
    status=0
    ctest --rerun-failed --output-log "$outputs/run-tests.rerun.log" "$@" &
    wait $! || status=$?
    set -f
    for name in $stopped; do
      echo "run-tests.sh: $name stopped short as Wine's server crashed" \
        "($outputs/$name.previous.log), and was run again"
    done
    set +f
  fi
fi

# The tests that timed out and then passed.
retried=$(printf '%s\n' "$results" | awk '/ timeout / && $NF == "passed" { print $1 }')
set -f
for name in $retried; do
  first=$outputs/$name.previous.log
  if grep -Eq "^wine-run: Wine's server .* went away|wineserver crashed|^wine client error:" \
    "$first" 2>/dev/null; then
    echo "run-tests.sh: $name timed out as Wine's server went away ($first), and passed when" \
      "run again"
  else
    echo "run-tests.sh: $name timed out, and its first run ($first) shows no sign of Wine's" \
      "server going away: it fails, although it passed when run again" >&2
    [ "$status" -ne 0 ] || status=1
  fi
done
set +f
exit "$status"
