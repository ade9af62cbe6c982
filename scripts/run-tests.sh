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

end() {
  trap - EXIT
  set +f
  # The prefix's server, if this run started it, ends with its programs.
  server=$("$build/wine-run" --server 2>/dev/null || true)
  if [ -n "$server" ] && descendants | grep -qx "$server"; then
    WINEPREFIX="$build/wineprefix" wineserver -k 2>/dev/null || true
  fi
  end_descendants
}
trap end EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# The prefix's server, unless one runs already, starts here with core dumps on (wine-env.sh);
# its log is this run's alone.
server_log=$outputs/run-tests.server.log
if [ -f "$server_log" ]; then mv -f "$server_log" "$outputs/run-tests.server.previous.log"; fi
: >"$server_log"
if [ -z "$("$build/wine-run" --server 2>/dev/null)" ]; then
  flock "$build/wineprefix.lock" sh "$(dirname "$0")/wine-prefix.sh" "$build/wineprefix"
  WINEPREFIX="$build/wineprefix" start_server_with_cores "$server_log"
fi
server=$("$build/wine-run" --server 2>/dev/null || true)
core=""
if [ -n "$server" ] && descendants | grep -qx "$server"; then
  core=$(core_file "$server")
  # A core there is an earlier run's, which ended before it could keep it.
  keep_core "$core" "$outputs/wineserver.earlier.core" \
    >>"$outputs/run-tests.server.previous.log" || true
  echo "run-tests.sh: Wine's server, pid $server, $(readlink "/proc/$server/exe"), core limit" \
    "$(awk '/^Max core file size/ { print $5 }' "/proc/$server/limits"), core if it crashes:" \
    "$core" >>"$server_log"
fi
LAUNCHER_TEST_NAME=run-tests.holder HELPER_SLEEP_MS=86400000 \
  "$build/wine-run" "$build/tests/child_helper.exe" </dev/null >/dev/null 2>&1 &
# The background programs are running once a second program has run.
LAUNCHER_TEST_NAME=run-tests.start "$build/wine-run" cmd.exe /c exit \
  </dev/null >/dev/null 2>&1 || true
# When Wine's server dies, the tests then running hang until their time-out and the next program
# starts a new server: a test that times out runs once more, and ctest's log, read below, shows
# both runs.
log=$outputs/run-tests.ctest.log
status=0
ctest --repeat after-timeout:2 --output-log "$log" "$@" &
wait $! || status=$?
# The core of a server that crashed goes beside the logs, and the server's log names it.
if [ -n "$core" ]; then
  keep_core "$core" "$outputs/wineserver.$server.core" | tee -a "$server_log" >&2
fi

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
  cat "$outputs/run-tests.holder.log" "$server_log" 2>/dev/null |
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
