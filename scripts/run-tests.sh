#!/bin/sh
# Runs ctest on the current display, with one Wine server for the build's prefix all through the
# run: Wine's background programs (services.exe, explorer.exe, ...) then start once, with a
# program that keeps the server up, instead of with some test. At its end it ends what the run
# started and nothing else: the processes that descend from it, and the prefix's server if the
# run started it. A test that timed out, and passed when run again, fails the run unless its first
# run shows that Wine's server went away. Each test's output is in DIR/test-output/TEST.log.
# Usage: run-tests.sh [--build DIR] CTEST-ARGUMENTS...   (DIR: the build tree, build/ by default)
set -eu
# Wine detaches some of its programs (the server, services.exe, a child's conhost.exe, ...) into
# sessions of their own, whose parents end: the run is made their subreaper (prctl
# PR_SET_CHILD_SUBREAPER, which exec keeps), so that they stay its descendants instead of init's.
if [ "${1:-}" != --as-subreaper ]; then
  exec perl -e 'require "syscall.ph"; syscall(&SYS_prctl, 36, 1, 0, 0, 0) == 0
    or die "run-tests.sh: prctl: $!\n"; exec { $ARGV[0] } @ARGV or die "run-tests.sh: $!\n"' \
    sh "$0" --as-subreaper "$@"
fi
shift
build=$PWD/build
if [ "${1:-}" = "--build" ]; then build=$(cd "$2" && pwd); shift 2; fi
outputs=$build/test-output
mkdir -p "$outputs"

# The live processes that descend from this run, from the parents that /proc gives.
descendants() {
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    # shellcheck disable=SC2086
    set -- ${line##*) }
    echo "${line%% *} ${2:-0} ${1:-Z}"
  done | awk -v run=$$ '{ parent[$1] = $2; state[$1] = $3 }
    END {
      ours[run] = 1
      do { more = 0
        for (p in parent) if (!(p in ours) && (parent[p] in ours)) { ours[p] = 1; more = 1 }
      } while (more)
      for (p in ours) if (p != run && state[p] != "Z") print p
    }'
}
end() {
  trap - EXIT
  set +f
  # The prefix's server, if this run started it, ends with its programs.
  server=$("$build/wine-run" --server 2>/dev/null || true)
  if [ -n "$server" ] && descendants | grep -qx "$server"; then
    WINEPREFIX="$build/wineprefix" wineserver -k 2>/dev/null || true
  fi
  # What is left: Wine's programs that a crashed server left hanging (wineserver -k no longer
  # reaches them), and whatever else the run started, ended by their pids.
  for _ in 1 2 3; do
    pids=$(descendants)
    [ -n "$pids" ] || break
    # shellcheck disable=SC2086
    kill -9 $pids 2>/dev/null || true
  done
}
trap end EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
LAUNCHER_TEST_NAME=run-tests.holder HELPER_SLEEP_MS=86400000 \
  "$build/wine-run" "$build/tests/child_helper.exe" </dev/null >/dev/null 2>&1 &
# The background programs are running once a second program has run.
LAUNCHER_TEST_NAME=run-tests.start "$build/wine-run" cmd.exe /c exit \
  </dev/null >/dev/null 2>&1 || true
# Under load Wine's server has been seen to crash: every test then running in the prefix hangs
# until its time-out, and the next program starts a new server. A test that times out runs once
# more, and the log shows both runs; a test that fails does not. ctest's log is read below.
log=$outputs/run-tests.ctest.log
status=0
ctest --repeat after-timeout:2 --output-log "$log" "$@" &
wait $! || status=$?

# The tests that timed out and then passed: "***Timeout", then "Passed", for one test number.
retried=$(awk '{ number = ""
    for (i = 1; i < NF; i++) if ($i ~ /^#[0-9]+:$/) { number = $i; name = $(i + 1) } }
  number != "" && /\*\*\*Timeout +[0-9.]+ sec/ { timed_out[number] = 1 }
  number != "" && / Passed +[0-9.]+ sec/ && (number in timed_out) { print name }' "$log")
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
