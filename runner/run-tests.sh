#!/bin/sh
# Runs ctest once on the current display, with one Wine server all through the run, and ends what
# the run started and nothing else; a crash of Wine's server fails the run (docs/testing.md).
# Usage: run-tests.sh [--build DIR] CTEST-ARGUMENTS...   (DIR: the build tree, build/ by default)
set -eu
. "$(dirname "$0")/processes.sh"
. "$(dirname "$0")/wine-env.sh"
. "$(dirname "$0")/wine-server.sh"
become_subreaper "$0" "$@"
build=$PWD/build
if [ "${1:-}" = "--build" ]; then build=$(cd "$2" && pwd); shift 2; fi
outputs=$build/test-output
mkdir -p "$outputs"
# The record that the whole suite passed on the exe that ships (below) is this run's or none.
record=$build/tested-exe.sha256
rm -f "$record"
# The prefixes that this run makes and holds the servers of, one line each, ARCH hold PATH, of
# those that the build names in build/wine-prefixes (tests/discovery.cmake, docs/testing.md): the
# columns' two, its first lines, and the groups' own that a test of this run's selection names
# (WINE_RUN_PREFIX); and the tests' own that a selected test names, ARCH make PATH, which the run
# makes but holds no server of: the test starts its own. The path, last, may hold spaces.
# A prefix's files here are named with what its folder's name has after "wineprefix":
# run-tests.server64.log for wineprefix64, run-tests.server.log for wineprefix.
[ -f "$build/wine-prefixes" ] ||
  { echo "run-tests.sh: no $build/wine-prefixes: configure the build first" >&2; exit 1; }
prefixes=$outputs/run-tests.prefixes
: >"$prefixes"

end() {
  trap - EXIT
  set +f
  # Each prefix's server, if this run started it, ends with its programs.
  while read -r _ mode prefix; do
    [ "$mode" != make ] || continue
    server=$(WINEPREFIX=$prefix prefix_server 2>/dev/null || true)
    if [ -n "$server" ] && descendants | grep -qx "$server"; then
      WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    fi
  done <"$prefixes"
  end_descendants
}
trap end EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Usage: suffix PREFIX
suffix() {
  name=${1##*/}
  printf '%s\n' "${name#wineprefix}"
}

# Usage: hold_server PREFIX ARCH SUFFIX
# The prefix's server starts here with core dumps on (wine-env.sh), once any server of it that
# this run did not start has gone (wine-server.sh), and a program holds it up all through the
# run; its log, run-tests.serverSUFFIX.log, is this run's alone and says where its core would go.
# Wine's background programs run once a second program has run, which starts in the background:
# its pid is in started. Sets held_pid and held_core to the server's pid and the path of its core,
# or to nothing if it did not start; the path is read now, as a crashed server's folder cannot be.
hold_server() {
  held_pid="" held_core=""
  log=$outputs/run-tests.server$3.log
  if [ -f "$log" ]; then mv -f "$log" "$outputs/run-tests.server$3.previous.log"; fi
  : >"$log"
  (
    WINEPREFIX=$1
    export WINEPREFIX
    outlast_server "$log" && start_server_with_cores "$log"
  ) || exit 1
  pid=$(WINEPREFIX=$1 prefix_server 2>/dev/null || true)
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
    "$build/wine-run" cmd.exe /c exit </dev/null >/dev/null 2>&1 &
  started="$started $!"
}

# Usage: take_prefixes LINES
# Makes each prefix of LINES (ARCH hold PATH or ARCH make PATH, one a line) that is not made yet,
# all at once, and then holds the server of each but the tests' own, its pid and core kept by its
# place in the run's list of prefixes.
take_prefixes() {
  [ -n "$1" ] || return 0
  printf '%s\n' "$1" >>"$prefixes"
  # Each one's making is traced into run-tests.make-NAME.log, which names the step that failed.
  made=""
  while read -r arch _ prefix; do
    flock "$prefix.lock" sh -x "$(dirname "$0")/wine-prefix.sh" "$prefix" "$arch" \
      >"$outputs/run-tests.make-${prefix##*/}.log" 2>&1 &
    made="$made $!:${prefix##*/}"
  done <<LINES
$1
LINES
  for pid in $made; do
    wait "${pid%%:*}" || {
      echo "run-tests.sh: the prefix ${pid#*:} could not be made (wine-prefix.sh):" \
        "see $outputs/run-tests.make-${pid#*:}.log" >&2
      exit 1
    }
  done
  started=""
  while read -r arch mode prefix; do
    [ "$mode" != make ] || continue
    count=$((count + 1))
    hold_server "$prefix" "$arch" "$(suffix "$prefix")"
    eval "server_$count=\$held_pid core_$count=\$held_core"
  done <<LINES
$1
LINES
  for pid in $started; do wait "$pid" || true; done
}

# The columns' servers are held before any Wine program of the run starts, ctest's discovery
# included, which lists the test programs that are newer than their listings in the 32-bit
# prefix: a server that such a listing started, up for a moment after it, is never the run's.
count=0
take_prefixes "$(sed -n 1,2p "$build/wine-prefixes")"
# The prefixes that the selected tests name, each "WINE_RUN_PREFIX=PATH" on a line, decoded from
# ctest's JSON, which writes a letter beyond ASCII in a path as \uXXXX.
named=$(ctest --show-only=json-v1 "$@" 2>/dev/null | perl -CO -MJSON::PP -0777 -ne '
  for my $property (map { @{$_->{properties} || []} } @{decode_json($_)->{tests}}) {
    next if $property->{name} ne "ENVIRONMENT";
    print "\"$_\"\n" for grep { /^WINE_RUN_PREFIX=/ } @{$property->{value}};
  }' | sort -u) || true
take_prefixes "$(sed 1,2d "$build/wine-prefixes" | while read -r arch mode prefix; do
  case $named in *"\"WINE_RUN_PREFIX=$prefix\""*) echo "$arch $mode $prefix" ;; esac
done)"

# When Wine's server dies, the tests then running hang until their time-out or stop short, and
# fail: nothing runs again, and the run's last line names the server as what failed.
status=0
# A selection that matches no test is a mistake in it, not a run that passed.
ctest --no-tests=error --output-log "$outputs/run-tests.ctest.log" "$@" &
wait $! || status=$?

# Usage: keep_server_core PID CORE SUFFIX
# The core of a server that this run started and that crashed goes beside the logs, and the
# server's log names it.
keep_server_core() {
  if [ -n "$1" ]; then
    keep_core "$2" "$outputs/wineserver$3.$1.core" | tee -a "$outputs/run-tests.server$3.log" >&2
  fi
}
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
count=0
while read -r _ mode prefix; do
  [ "$mode" != make ] || continue
  count=$((count + 1))
  eval "keep_server_core \"\$server_$count\" \"\$core_$count\" \"\$(suffix \"\$prefix\")\""
done <"$prefixes"
while read -r _ mode prefix; do
  [ "$mode" != make ] || continue
  if name_server_crash "$(suffix "$prefix")"; then status=1; fi
done <"$prefixes"

# A run in which every test that the build lists ran once and passed, none skipped, left out or
# run again (ctest's --repeat), records the SHA-256 of the exe that the tests drove,
# build/shipped/launcher.exe, in sha256sum's form: the release takes it for the proof that those
# bytes passed (scripts/release.sh). ctest's log has a line for each run of a test, "Test #N:
# NAME ...", with its result; it counts a skipped test among the passed in its summary.
if [ "$status" = 0 ] && [ -f "$build/shipped/launcher.exe" ]; then
  listed=$(ctest --test-dir "$build" -N 2>/dev/null | sed -n 's/^Total Tests: \([0-9]*\)$/\1/p')
  ran=$(awk '/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: / {
      runs++
      if (!/ Passed +[0-9.]+ sec$/) other = 1
      sub(/^ *([0-9]+\/[0-9]+ )?Test +#/, ""); sub(/:.*/, "")
      if (seen[$0]++) other = 1
    }
    /^The following tests did not run:/ { other = 1 }
    END { if (!other) print runs + 0 }' "$outputs/run-tests.ctest.log")
  if [ -n "$listed" ] && [ "$ran" = "$listed" ]; then
    (cd "$build" && sha256sum shipped/launcher.exe) >"$record.new"
    mv -f "$record.new" "$record"
    echo "run-tests.sh: all $ran tests passed on shipped/launcher.exe: $record"
  fi
fi
exit "$status"
