#!/bin/sh
# Tests of the test runner (runner/run-tests.sh) and the Wine wrapper (runner/wine-run.in) with
# stand-ins for Wine; the groups ending, wine-run, time-outs, server-crash, server-core,
# server-before and prefix-arch are told in docs/testing.md.
# Usage: runner_test.sh GROUP WORK-DIR   (GROUP: ending, wine-run, time-outs, server-crash,
# server-core, server-before or prefix-arch)
set -eu
group=$1
. "$(dirname "$0")/../support/checks.sh"
rm -rf "$2"
mkdir -p "$2"
work=$(cd "$2" && pwd)
mkdir "$work/bin" "$work/tmp" "$work/tests" "$work/wineprefix" "$work/runs"
touch "$work/wineprefix/.prepared"
# The prefixes that the build names, for the runner to hold (tests/discovery.cmake).
echo "win32 hold $work/wineprefix" >"$work/wine-prefixes"
# ctest as the runner meets it, counting its runs; one that runs the tests notes the prefixes
# that are made as it starts.
printf '#!/bin/sh\necho "$*" >>"$WORK/ctest.calls"
case "$*" in *--show-only* | *" -N") ;; *) ls -d "$WORK"/*wineprefix*/ >"$WORK/made" 2>&1 ;; esac
exec "%s" "$@"\n' "$(command -v ctest)" >"$work/bin/ctest"
chmod +x "$work/bin/ctest"
# Temporary files of the runner or the wrapper would land in tmp/, which must stay empty.
PATH=$work/bin:$PATH TMPDIR=$work/tmp WORK=$work
export PATH TMPDIR WORK
unset WINEPREFIX LAUNCHER_TEST_NAME WINESERVER LAUNCHER_WINE_TEMPLATES

# The wrapper as CMake makes it, for this fixture.
sed -e "s|@LAUNCHER_WINEPREFIX@|$work/wineprefix|g" -e "s|@LAUNCHER_SOURCE_DIR@|$source_dir|g" \
  -e "s|@LAUNCHER_TEST_OUTPUT_DIR@|$work/test-output|g" "$source_dir/runner/wine-run.in" \
  >"$work/wine-run"
chmod +x "$work/wine-run"
# The stand-in for wineserver records each call; -p0 starts the prefix's server, detached as Wine's
# is, its pid in WORK/<the prefix's name>.server, and -k ends it.
cat >"$work/bin/wineserver" <<'SH'
#!/bin/sh
prefix=${WINEPREFIX##*/}
echo "$prefix $*" >>"$WORK/wineserver.calls"
case $1 in
-p0)
  rm -f "$WORK/$prefix.ready"
  setsid server </dev/null >/dev/null 2>&1 &
  echo $! >"$WORK/$prefix.server"
  echo "$prefix $(ulimit -c)" >>"$WORK/core-limits"
  for _ in $(seq 50); do [ -e "$WORK/$prefix.ready" ] && break; sleep 0.1; done ;;
-k) kill "$(cat "$WORK/$prefix.server")" 2>/dev/null ;;
esac
SH
chmod +x "$work/bin/wineserver"
# The fixture's prefix is made, by this Wine (runner/wine-prefix.sh).
cksum <"$work/bin/wineserver" >"$work/wineprefix/.made-by"
# The stand-in for wine runs this body with wine's arguments.
standin() {
  printf '#!/bin/sh\n%s\n' "$1" >"$work/bin/wine"
  chmod +x "$work/bin/wine"
}

# The prefix's server: Debian's Wine keeps it in /tmp/<the name in the prefix's file wineserver>/
# server-<device>-<inode of the prefix>, where it holds the lock; wineboot writes that file.
server_tmp=$(mktemp -d /tmp/runner-test.XXXXXX)
SERVER_TMP=$(basename "$server_tmp")
export SERVER_TMP
echo "$SERVER_TMP" >"$work/wineprefix/wineserver"
cat >"$work/bin/server-folder" <<'SH'
#!/bin/sh
set -eu
# The server names its folder in the prefix's file wineserver if the prefix has none yet.
[ -f "$1/wineserver" ] || echo "$SERVER_TMP" >"$1/wineserver"
name=$(cat "$1/wineserver")
# shellcheck disable=SC2046
set -- $(stat -c '%d %i' "$1")
printf '/tmp/%s/server-%x-%x\n' "$name" "$1" "$2"
SH
# A stand-in for the server of the prefix WINEPREFIX (the fixture's, unless set): a process that
# holds the lock in the server's folder, and works there, for SERVER_LIFE seconds (600 unless
# set); WORK/<the prefix's name>.ready says that it does.
cat >"$work/bin/server" <<'SH'
#!/bin/sh
prefix=${WINEPREFIX:-$WORK/wineprefix}
folder=$(server-folder "$prefix")
mkdir -p "$folder"
exec perl -e 'open(my $lock, ">>", "$ARGV[0]/lock") or die; flock($lock, 2) or die;
  chdir($ARGV[0]) or die; open(my $ready, ">", $ARGV[1]) or die; close($ready); sleep $ARGV[2];' \
  "$folder" "$WORK/${prefix##*/}.ready" "${SERVER_LIFE:-600}"
SH
# The rest of Wine that making a prefix (runner/wine-prefix.sh) meets.
# wineboot writes a DLL of Wine's, which names the architecture, and a registry file.
printf '#!/bin/sh\necho "$WINEPREFIX $WINEARCH" >>"$WORK/wineboot.calls"\n%s\n' \
  'echo "$SERVER_TMP" >"$WINEPREFIX/wineserver"
mkdir -p "$WINEPREFIX/drive_c/windows/system32"
echo "${WINEARCH:-win32}" >"$WINEPREFIX/drive_c/windows/system32/wine.dll"
echo "the registry as made" >"$WINEPREFIX/system.reg"' >"$work/bin/wineboot"
printf '#!/bin/sh\necho "$2"\n' >"$work/bin/winepath"
chmod +x "$work/bin/server-folder" "$work/bin/server" "$work/bin/wineboot" "$work/bin/winepath"
SERVER_LOCK=$(server-folder "$work/wineprefix")/lock
mkdir "$(dirname "$SERVER_LOCK")"
: >"$SERVER_LOCK"
# The stand-ins' pids, ended as the test ends if they still run: only a process of this fixture,
# whose command line or environment names the work folder, as a pid that was saved may name
# another process by now.
started=""
cleanup() {
  for pid in $started; do
    if grep -aqsF "$work" "/proc/$pid/cmdline" "/proc/$pid/environ"; then
      kill -9 "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$server_tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
# running PID: whether a process still runs.
. "$source_dir/runner/processes.sh"
# Waits until the lock is taken, for at most five seconds.
await_lock() {
  inode=$(stat -c %i "$SERVER_LOCK")
  for _ in $(seq 50); do
    grep -q ":$inode " /proc/locks && return 0
    sleep 0.1
  done
  return 1
}
gtest_end='[==========] 1 test from 1 test suite ran. (0 ms total)\n[  PASSED  ] 1 test.\n'

# Usage: gtest_tests TIMEOUT NAME...
# Writes the fixture's CTestTestfile.cmake: tests that run through the wrapper as ctest runs the
# GoogleTest tests, each with a time-out of TIMEOUT seconds and its log named after it.
gtest_tests() {
  timeout=$1
  shift
  for name; do
    printf 'add_test(%s "%s/wine-run" --gtest "%s/tests/t.exe" --gtest_filter=%s)\n' \
      "$name" "$work" "$work" "$name"
    printf 'set_tests_properties(%s PROPERTIES TIMEOUT %s ENVIRONMENT_MODIFICATION %s)\n' \
      "$name" "$timeout" "LAUNCHER_TEST_NAME=set:$name"
  done >"$work/CTestTestfile.cmake"
}
# Usage: gtest_standin BODY [HOLDER]
# The stand-in for wine as those tests meet it: the holder runs HOLDER and sleeps, cmd.exe and
# regedit do nothing, and a test, named by its filter, adds a line to runs/NAME, says that it
# runs, runs BODY and passes, unless BODY ends it.
gtest_standin() {
  standin 'case $1 in
*child_helper.exe) '"${2:-}"'
  exec sleep 600 ;;
cmd.exe | regedit) exit 0 ;;
esac
name=""; for a in "$@"; do case $a in --gtest_filter=*) name=${a#--gtest_filter=} ;; esac; done
echo run >>"$WORK/runs/$name"
echo "[ RUN      ] $name"
'"$1"'
printf "[       OK ] %s (0 ms)\\n" "$name"
printf "'"$gtest_end"'"'
}
# The tests that failed in the fixture's last run, by name, sorted, on one line.
failed_tests() {
  cut -d: -f2 "$work/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | sort | xargs
}
# Usage: ran_once NAME...
# Whether the runner ran ctest once, and ctest each test NAME once: nothing ran again. A count of
# the tests (ctest -N, after a run that passed) and a look at their prefixes (--show-only) run none.
ran_once() {
  [ "$(grep -cv -e ' -N$' -e '--show-only' "$work/ctest.calls")" = 1 ] || return 1
  for name; do [ "$(wc -l <"$work/runs/$name")" = 1 ] || return 1; done
}
# The line that ends a run in which Wine's server crashed.
crash_line="^run-tests.sh: Wine's server crashed during the run (its core: .*); the tests that"
crash_line="$crash_line failed with it are not run again: see docs/testing.md, \"Wine's server crash\"$"

case $group in
ending)
  printf 'add_test(Passes true)\n' >"$work/CTestTestfile.cmake"
  # The holder starts one more program of the prefix, detached as Wine detaches it; say the
  # server then crashed: wineserver -k no longer ends that program, and a program that hangs in
  # Wine may not take a SIGTERM either.
  standin 'case $1 in
*child_helper.exe)
  (setsid sh -c "trap \"\" TERM; exec sleep 600" </dev/null >/dev/null 2>&1 &
    echo $! >"$WORK/detached.pid")
  exec sleep 600 ;;
cmd.exe)
  # As the background programs of Wine have started when a second program has run.
  for _ in $(seq 50); do
    [ -e "$WORK/wineprefix.ready" ] && [ -s "$WORK/detached.pid" ] && break
    sleep 0.1
  done ;;
esac'
  # A program of the same prefix that another run or the developer started.
  WINEPREFIX=$work/wineprefix sleep 600 &
  outside=$!
  started="$outside"
  # The runner's parent exports WINEPREFIX.
  WINEPREFIX=$work/wineprefix sh -c 'status=0
    sh "$2/runner/run-tests.sh" --build "$1" --test-dir "$1" >"$1/run.log" 2>&1 || status=$?
    echo "the runner ended with $status; its parent lives on"' sh "$work" "$source_dir" \
    >"$work/parent.log" 2>&1 || true
  started="$started $(cat "$work/wineprefix.server" "$work/detached.pid" 2>/dev/null || true)"
  check "the runner's parent that exported WINEPREFIX lives on after it" \
    'grep -q "the runner ended with 0; its parent lives on" "$work/parent.log"'
  check "a process of the same prefix that the run did not start lives on" 'running "$outside"'

  # end_child ends a child that runs, and leaves alone a pid that names no child of the shell: a
  # process of another, as a saved pid may be once its own process has ended.
  end_child "$outside"
  check "end_child ends a child of the shell that runs" '! running "$outside"'
  sh -c 'sleep 600 </dev/null >/dev/null 2>&1 & echo $! >"$WORK/grandchild.pid"'
  grandchild=$(cat "$work/grandchild.pid")
  started="$started $grandchild"
  end_child "$grandchild"
  sleep 0.5
  check "end_child leaves a process that is not a child of the shell" 'running "$grandchild"'
  check "the server that the run started is ended with wineserver -k" \
    'grep -qx "wineprefix -k" "$work/wineserver.calls" 2>/dev/null'
  check "the server that the run started, and the program that it left, are ended by pid" \
    '[ -s "$work/detached.pid" ] && ! running "$(cat "$work/wineprefix.server")" &&
     ! running "$(cat "$work/detached.pid")"'
  ;;

wine-run)
  # The stand-in prints what the file say holds and ends with the code in the file code.
  standin 'cat "$WORK/say"; exit "$(cat "$WORK/code")"'
  run=1
  # expected status | exit code of the program | wrapper arguments | output (printf format)
  while IFS='|' read -r expected code arguments output; do
    printf "$output" >"$work/say"
    echo "$code" >"$work/code"
    status=0
    # shellcheck disable=SC2086
    LAUNCHER_TEST_NAME=S/T.$run "$work/wine-run" $arguments >"$work/out" 2>&1 || status=$?
    check "exit $status, not $expected: $arguments, exit code $code, output: $output" \
      '[ "$status" = "$expected" ]'
    run=$((run + 1))
  done <<'CASES'
0|0|--gtest t.exe --gtest_filter=S.T|[==========] Running 1 test from 1 test suite.\n[ RUN      ] S.T\n[       OK ] S.T (0 ms)\n[==========] 1 test from 1 test suite ran. (0 ms total)\n[  PASSED  ] 1 test.\n
1|0|--gtest t.exe --gtest_filter=S.T|
1|0|--gtest t.exe --gtest_filter=S.T|[==========] Running 1 test from 1 test suite.\n[ RUN      ] S.T\n[       OK ] S.T (0 ms)\n
1|0|--gtest t.exe --gtest_filter=S.T|[ RUN      ] S.T\n[       OK ] S.T (0 ms)\n[==========] 1 test from 1 test suite ran. (0 ms total)\n
1|0|--gtest t.exe --gtest_filter=S.T|[==========] 0 tests from 0 test suites ran. (0 ms total)\n[  PASSED  ] 0 tests.\n
1|1|--gtest t.exe --gtest_filter=S.T|[ RUN      ] S.T\n[  FAILED  ] S.T (0 ms)\n[==========] 1 test from 1 test suite ran. (0 ms total)\n[  PASSED  ] 0 tests.\n
0|0|--gtest t.exe --gtest_list_tests|S.\n  A\n  B\n[==========] 2 tests listed.\n
1|0|--gtest t.exe --gtest_list_tests|
1|0|--gtest t.exe --gtest_list_tests|S.\n  A\n
1|0|--gtest t.exe --gtest_list_tests|S.\n  A\n[==========] 2 tests listed.\n
1|0|--gtest t.exe --gtest_list_tests|[==========] 0 tests listed.\n
0|0|child_helper.exe|
3|3|cmd.exe /c exit 3|
CASES
  printf 'S.\n  A\n[==========] 1 test listed.\n' >"$work/say"
  echo 0 >"$work/code"
  "$work/wine-run" --gtest t.exe --gtest_list_tests >"$work/out" 2>"$work/err"
  check "a whole listing reaches its reader unchanged, on stdout" \
    'printf "S.\n  A\n[==========] 1 test listed.\n" | cmp -s - "$work/out"'

  # The column that the program is told to check itself against: a named test's from its name, so
  # that a 64-bit test that lost its architecture on the way still fails in the 32-bit prefix.
  standin 'echo "column $LAUNCHER_TEST_COLUMN"'
  # test name (none: unnamed) | column
  while IFS='|' read -r name column; do
    if [ "$name" = none ]; then
      (unset LAUNCHER_TEST_NAME && "$work/wine-run" t.exe) >"$work/out" 2>&1
    else
      LAUNCHER_TEST_NAME=$name "$work/wine-run" t.exe >"$work/out" 2>&1
    fi
    check "a program run as $name is told the column $column" \
      'grep -qx "column $column" "$work/out"'
  done <<'CASES'
wow64.S.T|win64
S.T|win32
none|win32
CASES

  # A test that takes real input runs on an X display of its own, which ends with it; a listing,
  # and any other program, on the display that the run has. The stand-in names its display, and
  # whether a client can open it (xdpyinfo's stand-in: Xvfb's socket there).
  standin 'echo "display $DISPLAY"; [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] && echo "display up"
printf "S.\n  A\n[==========] 1 test listed.\n"'
  # WINE_RUN_DISPLAY | wrapper arguments | the display: own or the run's
  while IFS='|' read -r variable arguments display; do
    # shellcheck disable=SC2086
    DISPLAY=:run WINE_RUN_DISPLAY=$variable "$work/wine-run" $arguments >"$work/out" 2>&1 || true
    shown=$(sed -n 's/^display \(:.*\)$/\1/p' "$work/out")
    if [ "$display" = own ]; then
      check "WINE_RUN_DISPLAY '$variable', $arguments: on a display of its own, ended after it" \
        '[ "$shown" != :run ] && [ -n "$shown" ] && grep -qx "display up" "$work/out" &&
         [ ! -S "/tmp/.X11-unix/X${shown#:}" ]'
    else
      check "WINE_RUN_DISPLAY '$variable', $arguments: on the run's display" '[ "$shown" = :run ]'
    fi
  done <<'CASES'
own|t.exe|own
own|--gtest t.exe --gtest_list_tests|run
|t.exe|run
CASES

  # A program that a signal ended: its log names the signal, which its exit status alone would not
  # tell from an exit code over 128.
  # what ends the stand-in | the exit status | the line in the log (none: no such line)
  while IFS='|' read -r ending expected line; do
    standin "$ending"
    status=0
    LAUNCHER_TEST_NAME=S.Signal "$work/wine-run" t.exe >/dev/null 2>&1 || status=$?
    check "a program that ends by '$ending': exit status $expected, its log says '$line'" \
      '[ "$status" = "$expected" ] && if [ "$line" = none ]; then
         ! grep -q "ended by signal" "$work/test-output/S.Signal.log"
       else grep -qxF "$line" "$work/test-output/S.Signal.log"; fi'
  done <<'CASES'
kill -TERM $$|143|wine-run: the program was ended by signal 15 (SIGTERM)
kill -KILL $$|137|wine-run: the program was ended by signal 9 (SIGKILL)
exit 143|143|none
CASES

  # The server goes away while the test runs: the test's log says so.
  server </dev/null >/dev/null 2>&1 &
  server=$!
  started="$server"
  await_lock
  standin 'echo "[ RUN      ] S.ServerGoes"; kill -9 '"$server"'; sleep 2'
  status=0
  LAUNCHER_TEST_NAME=S.ServerGoes "$work/wine-run" --gtest t.exe >/dev/null 2>&1 || status=$?
  check "a run whose server went away fails, and its log says that the server went away" \
    '[ "$status" = 1 ] &&
     grep -q "^wine-run: .*server.* went away" "$work/test-output/S.ServerGoes.log"'
  ;;

time-outs)
  gtest_tests 2 S.Passes S.Hangs S.HangsAsTheServerGoes S.HangsAfterWinesError
  # Each test but S.Passes hangs at each run: after Wine's server went away in one of them, and
  # after Wine's own message of the server gone in another.
  gtest_standin 'case $name in
*AsTheServerGoes) kill -9 "$(cat "$WORK/wineprefix.server")" ;;
*AfterWinesError) echo "wine client error:2c: read: Connection reset by peer" >&2 ;;
esac
[ $name = S.Passes ] || sleep 30'
  status=0
  sh "$source_dir/runner/run-tests.sh" --build "$work" --test-dir "$work" \
    >"$work/run.log" 2>&1 || status=$?
  started="$(cat "$work/wineprefix.server")"
  check "a test that hangs until its time-out fails the run, with or without the server gone" \
    '[ "$status" != 0 ] &&
     [ "$(failed_tests)" = "S.Hangs S.HangsAfterWinesError S.HangsAsTheServerGoes" ]'
  check "no test runs again" \
    'ran_once S.Passes S.Hangs S.HangsAsTheServerGoes S.HangsAfterWinesError'
  check "the output of a run that timed out stays in the build tree, named after the test" \
    'grep -q "^\[ RUN      \] S.Hangs$" "$work/test-output/S.Hangs.log"'
  check "the run's last line names Wine's server, which went away during it" \
    'tail -n 1 "$work/run.log" | grep -q "$crash_line"'
  ;;

server-crash)
  gtest_tests 20 S.Passes S.Stops S.Fails S.Crashes
  # Where SKIP is set, S.Passes is skipped (ctest's SKIP_RETURN_CODE); where FLAKY is set, S.Fails
  # fails its first run and passes the next. Where CRASH is set, the holder says that Wine's server crashed, and S.Stops ends the server's
  # stand-in, once the holder has said so, and stops short with exit code 0 and no summary, as a
  # program of a crashed server does; where STOP is set, S.Stops stops so while the server runs
  # on. Where FAIL is set, S.Fails fails an assertion; where CRASH_ALONE is set, S.Crashes stops
  # as a crash of its own would, while the server runs on.
  gtest_standin 'if [ $name = S.Stops ] && [ -n "${CRASH:-}${STOP:-}" ]; then
  if [ -n "${CRASH:-}" ]; then
    for _ in $(seq 50); do
      ! grep -q crashed "$WORK/test-output/run-tests.holder.log" || break
      sleep 0.1
    done
    # As a program of a crashed server ends: after the server has gone.
    kill -9 "$(cat "$WORK/wineprefix.server")"
    sleep 1
  fi
  exit 0
fi
if [ $name = S.Fails ] && [ -n "${FAIL:-}" ]; then
  echo "[  FAILED  ] $name (0 ms)"
  exit 1
fi
if [ $name = S.Crashes ] && [ -n "${CRASH_ALONE:-}" ]; then exit 5; fi
if [ $name = S.Passes ] && [ -n "${SKIP:-}" ]; then exit 4; fi
if [ $name = S.Fails ] && [ -n "${FLAKY:-}" ] && [ "$(wc -l <"$WORK/runs/$name")" = 1 ]; then
  echo "[  FAILED  ] $name (0 ms)"
  exit 1
fi' \
    '[ -z "${CRASH:-}" ] ||
    echo "wineserver crashed, please enable coredumps (ulimit -c unlimited) and restart." >&2'
  # Each run has a server of its own, which the wrapper watches during each test; selection
  # is given to ctest.
  selection=""
  run() {
    rm -rf "$work/runs" "$work/test-output" "$work/Testing" "$work/ctest.calls"
    mkdir "$work/runs"
    status=0
    # shellcheck disable=SC2086 # the selection, split
    env "$@" sh "$source_dir/runner/run-tests.sh" --build "$work" --test-dir "$work" $selection \
      >"$work/run.log" 2>&1 || status=$?
    started="$started $(cat "$work/wineprefix.server")"
  }
  # The exe that the tests drive, whose bytes a run of every test that passes records.
  mkdir -p "$work/shipped"
  echo "the exe that ships" >"$work/shipped/launcher.exe"
  record="$(sha256sum <"$work/shipped/launcher.exe" | cut -d' ' -f1)  shipped/launcher.exe"
  # variables for the stand-in | the run | the tests that fail | whether Wine's server crashed
  while IFS='|' read -r variables verdict failing crashed; do
    echo "an earlier run's record" >"$work/tested-exe.sha256"
    # shellcheck disable=SC2086
    run $variables
    check "${variables:-nothing set}: the run $verdict, ${failing:-no test} failing" \
      '[ "$(if [ "$status" = 0 ]; then echo passes; else echo fails; fi)" = "$verdict" ] &&
       [ "$(failed_tests)" = "$failing" ]'
    if [ "$verdict" = passes ]; then
      check "${variables:-nothing set}: the run records the bytes of the exe that it drove" \
        '[ "$(cat "$work/tested-exe.sha256")" = "$record" ]'
    else
      check "${variables}: the run leaves no record of the exe, an earlier one's neither" \
        '[ ! -e "$work/tested-exe.sha256" ]'
    fi
    check "${variables:-nothing set}: no test runs again" \
      'ran_once S.Passes S.Stops S.Fails S.Crashes'
    if [ "$crashed" = yes ]; then
      check "${variables}: the run's last line names Wine's server, and the test's log its end" \
        'tail -n 1 "$work/run.log" | grep -q "$crash_line" &&
         grep -q "^wine-run: .*server.* went away" "$work/test-output/S.Stops.log"'
    else
      check "${variables:-nothing set}: the run does not say that Wine's server crashed" \
        '! grep -q "crashed during the run" "$work/run.log"'
    fi
  done <<'RUNS'
CRASH=1|fails|S.Stops|yes
STOP=1|fails|S.Stops|no
FAIL=1|fails|S.Fails|no
CRASH_ALONE=1|fails|S.Crashes|no
|passes||no
RUNS
  # A run of some tests alone, which pass, is no proof of the exe.
  selection="-R S.Passes"
  run
  selection=""
  check "a run of a selection that passes leaves no record of the exe" \
    '[ "$status" = 0 ] && [ ! -e "$work/tested-exe.sha256" ]'
  # Nor is a run that passes with a test skipped, or with a failed test run again until it passed.
  printf 'set_tests_properties(S.Passes PROPERTIES SKIP_RETURN_CODE 4)\n' \
    >>"$work/CTestTestfile.cmake"
  # variables for the stand-in | ctest's further arguments
  while IFS='|' read -r variables selection; do
    echo "an earlier run's record" >"$work/tested-exe.sha256"
    run "$variables"
    check "$variables $selection: the run passes, and leaves no record of the exe" \
      '[ "$status" = 0 ] && [ ! -e "$work/tested-exe.sha256" ]'
  done <<'RUNS'
SKIP=1|
FLAKY=1|--repeat until-pass:2
RUNS
  # A selection that matches no test is a mistake in it, not a run that passed.
  selection="-R NoSuchTest"
  run
  check "a selection that matches no test fails the run" \
    '[ "$status" != 0 ] && grep -q "No tests were found" "$work/run.log"'
  selection=""
  rm -rf "$work/shipped"
  check "the section that the run's last line names is in docs/testing.md" \
    'grep -qx "## Wine.s server crash" "$source_dir/docs/testing.md"'
  ;;

server-core)
  gtest_tests 20 S.Runs
  # The build has both prefixes, the 64-bit one not made yet; the runner makes it and starts both
  # servers: the stand-in starts the prefix's, detached as Wine's is, and records each call.
  echo "win64 hold $work/wineprefix64" >>"$work/wine-prefixes"
  # The test says which servers run as it starts. Where CRASH names a prefix, its server crashes
  # while the test runs: a real SIGSEGV, so that the kernel writes a core only if the runner
  # started the server with core dumps on.
  gtest_standin 'for prefix in wineprefix wineprefix64; do
  ! kill -0 "$(cat "$WORK/$prefix.server")" 2>/dev/null || echo "$prefix" >>"$WORK/running"
done
if [ -n "${CRASH:-}" ]; then
  server=$(cat "$WORK/$CRASH.server")
  kill -SEGV "$server"
  while kill -0 "$server" 2>/dev/null && [ "$(cut -d" " -f3 "/proc/$server/stat")" != Z ]; do
    sleep 0.1
  done
fi'
  run() {
    rm -rf "$work/test-output" "$work"/*.ready "$work/running" "$work/wineserver.calls"
    status=0
    env "$@" sh "$source_dir/runner/run-tests.sh" --build "$work" --test-dir "$work" \
      >"$work/run.log" 2>&1 || status=$?
    started="$started $(cat "$work"/*.server 2>/dev/null || true)"
  }
  run
  # prefix | the suffix of its files
  while read -r prefix suffix; do
    server=$(cat "$work/$prefix.server" 2>/dev/null || true)
    check "$prefix: the runner starts its server with core dumps on and holds it through the run" \
      'grep -qx "$prefix -p0" "$work/wineserver.calls" &&
       grep -qx "$prefix unlimited" "$work/core-limits" && grep -qx "$prefix" "$work/running" &&
       grep -q "pid $server, .* core limit unlimited" \
         "$work/test-output/run-tests.server$suffix.log"'
    check "$prefix: the runner ends the server that it started with wineserver -k at its end" \
      'grep -qx "$prefix -k" "$work/wineserver.calls" && ! running "$server"'
  done <<'PREFIXES'
wineprefix
wineprefix64 64
PREFIXES
  check "a run in which no server crashed passes, and does not say that one did" \
    '[ "$status" = 0 ] && ! grep -q "crashed" "$work/run.log"'

  while read -r prefix suffix; do
    run CRASH="$prefix"
    server=$(cat "$work/$prefix.server" 2>/dev/null || true)
    # shellcheck disable=SC2034 # read by the checks
    core=$work/test-output/wineserver$suffix.$server.core
    check "$prefix: its server dumps its core as it crashes, kept in test-output/, named in its log" \
      '[ -s "$core" ] && grep -qx "wineserver crashed: its core is $core" \
         "$work/test-output/run-tests.server$suffix.log"'
    check "$prefix: the run fails, its last line naming the crash and the core" \
      '[ "$status" != 0 ] && tail -n 1 "$work/run.log" | grep -q "$crash_line" &&
       tail -n 1 "$work/run.log" | grep -qF "(its core: $core)" &&
       [ "$(grep -c "crashed during the run" "$work/run.log")" = 1 ]'
  done <<'PREFIXES'
wineprefix
wineprefix64 64
PREFIXES

  # A core that an earlier run left where each server works.
  for prefix in wineprefix wineprefix64; do
    folder=$(server-folder "$work/$prefix" 2>/dev/null) && [ -d "$folder" ] &&
      echo "an earlier core of $prefix" >"$folder/core"
  done
  run
  while read -r prefix suffix; do
    check "$prefix: a core that an earlier run left is kept apart, and not taken for a crash" \
      'grep -qx "an earlier core of $prefix" "$work/test-output/wineserver$suffix.earlier.core" &&
       ! grep -q "crashed" "$work/test-output/run-tests.server$suffix.log" && [ "$status" = 0 ]'
  done <<'PREFIXES'
wineprefix
wineprefix64 64
PREFIXES
  check "the runner makes the 64-bit prefix a 64-bit one, and keeps it in the runs after" \
    '[ "$(cat "$work/wineboot.calls")" = "$work/wine-templates/win64 win64" ] &&
     [ "$(cat "$work/wineprefix64/.prepared")" = win64 ]'

  # A group's own prefix, which the build names too, is held only for a run whose tests use it.
  echo "win32 hold $work/wineprefix-quiet" >>"$work/wine-prefixes"
  run
  check "a group's prefix that no test of the run names is neither made nor held" \
    '[ "$status" = 0 ] && [ ! -e "$work/wineprefix-quiet" ] &&
     ! grep -q "^wineprefix-quiet " "$work/wineserver.calls"'
  printf 'set_tests_properties(S.Runs PROPERTIES ENVIRONMENT "WINE_RUN_PREFIX=%s")\n' \
    "$work/wineprefix-quiet" >>"$work/CTestTestfile.cmake"
  run
  check "a group's prefix that a test of the run names is made and held, its server ended" \
    '[ "$status" = 0 ] && grep -qx "wineprefix-quiet -p0" "$work/wineserver.calls" &&
     grep -qx "wineprefix-quiet -k" "$work/wineserver.calls" &&
     [ -s "$work/test-output/run-tests.server-quiet.log" ]'

  # A test's own prefix, which the test starts its own server in, is made but not held.
  echo "win32 make $work/own-wineprefix" >>"$work/wine-prefixes"
  run
  check "a test's own prefix that no test of the run names is not made" \
    '[ "$status" = 0 ] && [ ! -e "$work/own-wineprefix" ]'
  printf 'set_tests_properties(S.Runs PROPERTIES ENVIRONMENT "WINE_RUN_PREFIX=%s")\n' \
    "$work/own-wineprefix" >>"$work/CTestTestfile.cmake"
  run
  check "a test's own prefix that a test of the run names is made before the tests, unheld" \
    '[ "$status" = 0 ] && grep -qx "$work/own-wineprefix/" "$work/made" &&
     ! grep -q "^own-wineprefix -p0" "$work/wineserver.calls"'
  ;;

server-before)
  # A server of the 32-bit prefix that the run did not start: one that ctest's discovery would
  # start as it lists a test program, up for a few seconds after the listing as Wine's is, and
  # one that ran before the run, which ends a moment later or not at all. The run waits each out,
  # or ends it, and holds a server of its own all through, which does not go away.
  gtest_tests 20 S.Runs
  echo "win64 hold $work/wineprefix64" >>"$work/wine-prefixes"
  printf 'execute_process(COMMAND "%s/wine-run" --gtest "%s/tests/t.exe" --gtest_list_tests)\n' \
    "$work" "$work" >>"$work/CTestTestfile.cmake"
  # The listing connects to the prefix's server, or starts one that stays up 3 s after it; the
  # test takes a second.
  standin 'case $* in
*child_helper.exe*) exec sleep 600 ;;
cmd.exe* | regedit*) exit 0 ;;
*--gtest_list_tests*)
  if [ -z "$("$WORK/wine-run" --server)" ]; then
    SERVER_LIFE=3 setsid server </dev/null >/dev/null 2>&1 &
    echo $! >"$WORK/wineprefix.server"
    for _ in $(seq 50); do [ -e "$WORK/wineprefix.ready" ] && break; sleep 0.1; done
  fi
  printf "S.\n  Runs\n[==========] 1 test listed.\n"
  exit 0 ;;
esac
echo "[ RUN      ] S.Runs"
sleep 1
printf "[       OK ] S.Runs (0 ms)\n'"$gtest_end"'"'
  # how many seconds the server from before the run lives (none: there is none) | what the
  # server's log says of it
  while IFS='|' read -r life said; do
    rm -rf "$work/test-output" "$work"/*.ready "$work/wineserver.calls"
    if [ "$life" != none ]; then
      SERVER_LIFE=$life setsid server </dev/null >/dev/null 2>&1 &
      echo $! >"$work/wineprefix.server"
      started="$started $!"
      await_lock
    fi
    case=$([ "$life" = none ] && echo "the listing's server" ||
      echo "a server from before the run that lives $life s")
    before=$(cat "$work/wineprefix.server" 2>/dev/null || true)
    status=0
    sh "$source_dir/runner/run-tests.sh" --build "$work" --test-dir "$work" >"$work/run.log" 2>&1 ||
      status=$?
    started="$started $(cat "$work"/*.server 2>/dev/null || true)"
    server=$(sed -n 's/^run-tests.sh: Wine.s server, pid \([0-9]*\), .*/\1/p' \
      "$work/test-output/run-tests.server.log")
    check "$case: the run holds its own, with cores" \
      '[ "$status" = 0 ] && grep -qx "wineprefix -p0" "$work/wineserver.calls" &&
       [ -n "$server" ] && [ "$server" != "$before" ] &&
       grep -q "pid $server, .* core limit unlimited" "$work/test-output/run-tests.server.log" &&
       ! grep -q "crashed" "$work/run.log"'
    if [ -n "$said" ]; then
      check "$case: the server's log says that it $said" \
        'grep -q "pid $before, $said" "$work/test-output/run-tests.server.log"'
    fi
  done <<'CASES'
none|
2|ended by itself
600|was ended after ten seconds
CASES
  ;;


prefix-arch)
  # The wrapper run in a prefix of WINE_RUN_PREFIX's own, made or not as its file .prepared says.
  standin 'exit 0'
  prefix=$work/other
  # what .prepared holds (none: no prefix yet) | WINE_RUN_ARCH | what the prefix is made anew as
  # (kept: it is not)
  while IFS='|' read -r prepared arch made; do
    rm -rf "$prefix"
    if [ "$prepared" != none ]; then
      mkdir "$prefix"
      echo "$prepared" >"$prefix/.prepared"
      touch "$prefix/a-file-of-its-own"
    fi
    status=0
    WINE_RUN_PREFIX=$prefix WINE_RUN_ARCH=$arch "$work/wine-run" cmd.exe /c exit \
      >"$work/out" 2>&1 || status=$?
    if [ "$made" = kept ]; then
      check "WINE_RUN_ARCH '$arch' in a prefix prepared as '$prepared': the prefix is kept" \
        '[ "$status" = 0 ] && [ -e "$prefix/a-file-of-its-own" ]'
    else
      check "WINE_RUN_ARCH '$arch' in a prefix prepared as '$prepared': made anew as $made" \
        '[ "$status" = 0 ] && [ "$(cat "$prefix/.prepared")" = "$made" ] &&
         [ "$(cat "$prefix/drive_c/windows/system32/wine.dll")" = "$made" ] &&
         [ ! -e "$prefix/a-file-of-its-own" ]'
    fi
  done <<'CASES'
none|win64|win64
none||win32
win32|win64|win64
|win64|win64
win64||win32
win64|win32|win32
win64|win64|kept
||kept
win32|win32|kept
CASES
  check "each architecture's template is made once, by wineboot" \
    '[ "$(sort "$work/wineboot.calls" | uniq -c | awk "{ print \$1 }" | sort -u)" = 1 ] &&
     [ "$(wc -l <"$work/wineboot.calls")" = 2 ]'

  # Two prefixes of one architecture share the folders of Wine's DLLs with their template, stored
  # once, and nothing else: what is written into one prefix reaches no other.
  one=$work/one two=$work/two
  sh "$source_dir/runner/wine-prefix.sh" "$one" win32 >"$work/out" 2>&1
  sh "$source_dir/runner/wine-prefix.sh" "$two" win32 >>"$work/out" 2>&1
  echo "written in one" >>"$one/system.reg"
  mkdir -p "$one/drive_c/users/test"
  echo "written in one" >"$one/drive_c/users/test/file.txt"
  inode() { stat -c %i "$1/drive_c/windows/system32/wine.dll"; }
  check "two prefixes share the template's DLLs, one file stored once" \
    '[ "$(inode "$one")" = "$(inode "$two")" ] &&
     [ "$(inode "$one")" = "$(inode "$work/wine-templates/win32")" ]'
  check "what is written into one prefix, its registry or its drive_c, reaches no other" \
    '[ "$(cat "$two/system.reg")" = "the registry as made" ] &&
     [ "$(cat "$work/wine-templates/win32/system.reg")" = "the registry as made" ] &&
     [ ! -e "$two/drive_c/users/test" ] && [ ! -e "$work/wine-templates/win32/drive_c/users" ]'
  rm -rf "$two"
  sh "$source_dir/runner/wine-prefix.sh" "$two" win32 >>"$work/out" 2>&1
  check "a prefix deleted by hand is made anew from its template" \
    '[ "$(inode "$two")" = "$(inode "$one")" ] && [ "$(cat "$two/.prepared")" = win32 ]'
  # Another Wine: another server, which every release of Wine has.
  echo "# another Wine" >>"$work/bin/wineserver"
  rm -f "$work/wineboot.calls"
  sh "$source_dir/runner/wine-prefix.sh" "$two" win32 >>"$work/out" 2>&1
  check "a prefix that another Wine made is made anew, from a template made anew" \
    '[ "$(cat "$work/wineboot.calls")" = "$work/wine-templates/win32 win32" ] &&
     [ "$(inode "$two")" != "$(inode "$one")" ] &&
     [ "$(cat "$two/.made-by")" = "$(cksum <"$work/bin/wineserver")" ]'
  ;;

*)
  echo "runner_test.sh: no group $group" >&2
  exit 2
  ;;
esac
check "nothing is left in the temporary folder" '[ -z "$(ls -A "$work/tmp")" ]'
ends_well
