#!/bin/sh
# Tests of the test runner (scripts/run-tests.sh) and the Wine wrapper (cmake/wine-run.in) with
# stand-ins for Wine; the groups ending, wine-run, time-outs, server-crash and server-core are
# told in docs/testing.md.
# Usage: runner_test.sh GROUP WORK-DIR   (GROUP: ending, wine-run, time-outs, server-crash or
# server-core)
set -eu
group=$1
. "$(dirname "$0")/checks.sh"
rm -rf "$2"
mkdir -p "$2"
work=$(cd "$2" && pwd)
mkdir "$work/bin" "$work/tmp" "$work/tests" "$work/wineprefix" "$work/runs"
touch "$work/wineprefix/.prepared"
# Temporary files of the runner or the wrapper would land in tmp/, which must stay empty.
PATH=$work/bin:$PATH TMPDIR=$work/tmp WORK=$work
export PATH TMPDIR WORK
unset WINEPREFIX LAUNCHER_TEST_NAME WINESERVER

# The wrapper as CMake makes it, for this fixture.
sed -e "s|@LAUNCHER_WINEPREFIX@|$work/wineprefix|g" -e "s|@LAUNCHER_SOURCE_DIR@|$source_dir|g" \
  -e "s|@LAUNCHER_TEST_OUTPUT_DIR@|$work/test-output|g" "$source_dir/cmake/wine-run.in" \
  >"$work/wine-run"
chmod +x "$work/wine-run"
printf '#!/bin/sh\necho "$*" >>"$WORK/wineserver.calls"\n' >"$work/bin/wineserver"
chmod +x "$work/bin/wineserver"
# The stand-in for wine runs this body with wine's arguments.
standin() {
  printf '#!/bin/sh\n%s\n' "$1" >"$work/bin/wine"
  chmod +x "$work/bin/wine"
}

# The prefix's server: Debian's Wine keeps it in /tmp/<the name in the prefix's file wineserver>/
# server-<device>-<inode of the prefix>, where it holds the lock.
server_tmp=$(mktemp -d /tmp/runner-test.XXXXXX)
basename "$server_tmp" >"$work/wineprefix/wineserver"
# shellcheck disable=SC2046,SC2183
SERVER_LOCK=$server_tmp/$(printf 'server-%x-%x' $(stat -c '%d %i' "$work/wineprefix"))/lock
export SERVER_LOCK
mkdir "$(dirname "$SERVER_LOCK")"
: >"$SERVER_LOCK"
# A stand-in for the server: a process that holds the lock, and works in its folder.
cat >"$work/bin/server" <<'PERL'
#!/usr/bin/perl
open(my $lock, ">>", $ENV{SERVER_LOCK}) or die; flock($lock, 2) or die;
chdir($ENV{SERVER_LOCK} =~ s|/[^/]*$||r) or die;
open(my $ready, ">", "$ENV{WORK}/server.ready") or die; close($ready); sleep 600;
PERL
chmod +x "$work/bin/server"
started=""
cleanup() {
  # shellcheck disable=SC2086
  [ -z "$started" ] || kill -9 $started 2>/dev/null || true
  rm -rf "$server_tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
# running PID: whether a process still runs.
. "$source_dir/scripts/processes.sh"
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

case $group in
ending)
  printf 'add_test(Passes true)\n' >"$work/CTestTestfile.cmake"
  # The holder starts the server, detached as Wine detaches it, and one more program of the
  # prefix, as detached; say the server then crashed: wineserver -k no longer ends that program,
  # and a program that hangs in Wine may not take a SIGTERM either.
  standin 'case $1 in
*child_helper.exe)
  setsid server </dev/null >/dev/null 2>&1 &
  echo $! >"$WORK/server.pid"
  (setsid sh -c "trap \"\" TERM; exec sleep 600" </dev/null >/dev/null 2>&1 &
    echo $! >"$WORK/detached.pid")
  exec sleep 600 ;;
cmd.exe)
  # As the background programs of Wine have started when a second program has run.
  for _ in $(seq 50); do
    [ -e "$WORK/server.ready" ] && [ -s "$WORK/detached.pid" ] && break
    sleep 0.1
  done ;;
esac'
  # A program of the same prefix that another run or the developer started.
  WINEPREFIX=$work/wineprefix sleep 600 &
  outside=$!
  started="$outside"
  # The runner's parent exports WINEPREFIX.
  WINEPREFIX=$work/wineprefix sh -c 'status=0
    sh "$2/scripts/run-tests.sh" --build "$1" --test-dir "$1" >"$1/run.log" 2>&1 || status=$?
    echo "the runner ended with $status; its parent lives on"' sh "$work" "$source_dir" \
    >"$work/parent.log" 2>&1 || true
  started="$started $(cat "$work/server.pid" "$work/detached.pid" 2>/dev/null || true)"
  check "the runner's parent that exported WINEPREFIX lives on after it" \
    'grep -q "the runner ended with 0; its parent lives on" "$work/parent.log"'
  check "a process of the same prefix that the run did not start lives on" 'running "$outside"'
  check "the server that the run started is ended with wineserver -k" \
    'grep -qx -- "-k" "$work/wineserver.calls" 2>/dev/null'
  check "the server that the run started, and the program that it left, are ended by pid" \
    '[ -s "$work/detached.pid" ] && ! running "$(cat "$work/server.pid")" &&
     ! running "$(cat "$work/detached.pid")"'

  # A server of the prefix that was running before the run is not the run's to end.
  rm -f "$work/wineserver.calls"
  standin 'case $1 in *child_helper.exe) exec sleep 600 ;; esac'
  server </dev/null >/dev/null 2>&1 &
  server=$!
  started="$started $server"
  await_lock
  sh "$source_dir/scripts/run-tests.sh" --build "$work" --test-dir "$work" >"$work/run2.log" 2>&1
  check "a server that was running before the run lives on, and is not asked to end" \
    'running "$server" && [ ! -e "$work/wineserver.calls" ]'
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
  # A test runs through the wrapper as ctest runs the GoogleTest tests.
  for name in S.Passes S.HangsOnce S.HangsOnceAsTheServerGoes S.HangsOnceAfterWinesError; do
    printf 'add_test(%s "%s/wine-run" --gtest "%s/tests/t.exe" --gtest_filter=%s)\n' \
      "$name" "$work" "$work" "$name"
    printf 'set_tests_properties(%s PROPERTIES TIMEOUT 2 ENVIRONMENT_MODIFICATION %s)\n' \
      "$name" "LAUNCHER_TEST_NAME=set:$name"
  done >"$work/CTestTestfile.cmake"
  # Each test passes on its second run; on its first run it hangs, after Wine's server went away
  # in one of them, and after Wine's own message of the server gone in another.
  server </dev/null >/dev/null 2>&1 &
  server=$!
  started="$server"
  await_lock
  standin 'case $1 in *child_helper.exe) exec sleep 600 ;; cmd.exe) exit 0 ;; esac
name=""; for a in "$@"; do case $a in --gtest_filter=*) name=${a#--gtest_filter=} ;; esac; done
if [ $name != S.Passes ] && [ ! -e "$WORK/runs/$name" ]; then
  touch "$WORK/runs/$name"
  echo "[ RUN      ] $name"
  case $name in
  *AsTheServerGoes) kill -9 '"$server"' ;;
  *AfterWinesError) echo "wine client error:2c: read: Connection reset by peer" >&2 ;;
  esac
  sleep 30
fi
printf "[ RUN      ] %s\\n[       OK ] %s (0 ms)\\n" "$name" "$name"
printf "'"$gtest_end"'"'
  status=0
  sh "$source_dir/scripts/run-tests.sh" --build "$work" --test-dir "$work" \
    >"$work/run.log" 2>&1 || status=$?
  check "a test that hung once and passed when run again fails the run" \
    '[ "$status" != 0 ] &&
     grep -q "S.HangsOnce timed out, and its first run .* shows no sign" "$work/run.log"'
  check "a test that hung once as Wine's server went away, and then passed, counts as passed" \
    '! grep -q "S.HangsOnceAsTheServerGoes timed out, and" "$work/run.log" &&
     ! grep -q "S.HangsOnceAfterWinesError timed out, and" "$work/run.log" &&
     grep -q "S.HangsOnceAsTheServerGoes timed out as Wine" "$work/run.log" &&
     grep -q "S.HangsOnceAfterWinesError timed out as Wine" "$work/run.log"'
  check "the output of the run that timed out stays in the build tree, named after the test" \
    'grep -q "^\[ RUN      \] S.HangsOnce$" "$work/test-output/S.HangsOnce.previous.log" &&
     grep -q "^\[  PASSED  \] 1 test.$" "$work/test-output/S.HangsOnce.log"'
  ;;

server-crash)
  # Wine's server crashes during the run: the holder says so, and a test then running stops short.
  for name in S.Passes S.StopsOnce S.FailsOnce S.CrashesOnce; do
    printf 'add_test(%s "%s/wine-run" --gtest "%s/tests/t.exe" --gtest_filter=%s)\n' \
      "$name" "$work" "$work" "$name"
    printf 'set_tests_properties(%s PROPERTIES ENVIRONMENT_MODIFICATION %s)\n' \
      "$name" "LAUNCHER_TEST_NAME=set:$name"
  done >"$work/CTestTestfile.cmake"
  # On its first run S.StopsOnce stops with no summary and no failure as the server goes: it ends
  # the server's stand-in, once the holder has said that the server crashed where CRASH is set.
  # S.FailsOnce fails an assertion, where FAIL_ONCE is set; S.CrashesOnce stops as a crash of its
  # own would, with no summary, while the server runs on, where CRASH_ONCE is set. All pass when
  # run again.
  standin 'case $1 in
  *child_helper.exe) [ -z "${CRASH:-}" ] || echo "wineserver crashed, please enable coredumps (ulimit -c unlimited) and restart." >&2
    exec sleep 600 ;;
  cmd.exe) exit 0 ;;
esac
name=""; for a in "$@"; do case $a in --gtest_filter=*) name=${a#--gtest_filter=} ;; esac; done
if [ $name != S.Passes ] && [ ! -e "$WORK/runs/$name" ]; then
  touch "$WORK/runs/$name"
  echo "[ RUN      ] $name"
  if [ $name = S.StopsOnce ]; then
    for _ in $(seq 50); do
      [ -z "${CRASH:-}" ] || ! grep -q crashed "$WORK/test-output/run-tests.holder.log" || break
      sleep 0.1
    done
    # As a program of a crashed server ends: after the server has gone.
    [ -z "${CRASH:-}" ] || { kill -9 "$(cat "$WORK/server.pid")"; sleep 1; }
    exit 0
  fi
  if [ $name = S.FailsOnce ] && [ -n "${FAIL_ONCE:-}" ]; then
    echo "[  FAILED  ] $name (0 ms)"
    exit 1
  fi
  if [ $name = S.CrashesOnce ] && [ -n "${CRASH_ONCE:-}" ]; then exit 5; fi
fi
printf "[ RUN      ] %s\\n[       OK ] %s (0 ms)\\n" "$name" "$name"
printf "'"$gtest_end"'"'
  # Each run has a server of its own, which the wrapper watches during each test.
  run() {
    rm -rf "$work/runs" "$work/test-output" "$work/Testing"
    mkdir "$work/runs"
    server </dev/null >/dev/null 2>&1 &
    echo $! >"$work/server.pid"
    started="$started $!"
    await_lock
    status=0
    env "$@" sh "$source_dir/scripts/run-tests.sh" --build "$work" --test-dir "$work" \
      >"$work/run.log" 2>&1 || status=$?
    kill -9 "$(cat "$work/server.pid")" 2>/dev/null || true
    wait "$(cat "$work/server.pid")" 2>/dev/null || true
  }
  run CRASH=1
  check "a test that stopped short as the server crashed, and then passed, counts as passed" \
    '[ "$status" = 0 ] &&
     grep -q "S.StopsOnce stopped short as Wine.s server crashed" "$work/run.log" &&
     grep -q "^wine-run: .*server.* went away" "$work/test-output/S.StopsOnce.previous.log" &&
     grep -q "^\[  PASSED  \] 1 test.$" "$work/test-output/S.StopsOnce.log"'
  run CRASH=1 FAIL_ONCE=1
  check "a test that failed an assertion fails the run, though the server crashed" \
    '[ "$status" != 0 ] && ! grep -q "was run again" "$work/run.log" &&
     grep -q "S.FailsOnce failed, and its log" "$work/run.log"'
  run CRASH=1 CRASH_ONCE=1
  check "a test that crashed by itself fails the run, though the server crashed elsewhere" \
    '[ "$status" != 0 ] && ! grep -q "was run again" "$work/run.log" &&
     grep -q "S.CrashesOnce failed, and its log" "$work/run.log" &&
     ! grep -q "S.StopsOnce failed" "$work/run.log"'
  run
  check "a test that stopped short without the server crashing fails the run" \
    '[ "$status" != 0 ] && ! grep -q "was run again" "$work/run.log"'
  ;;

server-core)
  printf 'add_test(%s "%s/wine-run" --gtest "%s/tests/t.exe" --gtest_filter=%s)\n' \
    S.Runs "$work" "$work" S.Runs >"$work/CTestTestfile.cmake"
  # The runner starts the server: the stand-in starts the server's, detached as Wine's is.
  cat >"$work/bin/wineserver" <<'SH'
#!/bin/sh
case $1 in
-p0)
  setsid server </dev/null >/dev/null 2>&1 &
  echo $! >"$WORK/server.pid"
  for _ in $(seq 50); do [ -e "$WORK/server.ready" ] && break; sleep 0.1; done ;;
-k) kill "$(cat "$WORK/server.pid")" 2>/dev/null ;;
esac
SH
  # Where CRASH is set, the server crashes while the test runs: a real SIGSEGV, so that the kernel
  # writes a core only if the runner started the server with core dumps on.
  standin 'case $1 in *child_helper.exe) exec sleep 600 ;; cmd.exe) exit 0 ;; esac
if [ -n "${CRASH:-}" ]; then
  server=$(cat "$WORK/server.pid")
  kill -SEGV "$server"
  while kill -0 "$server" 2>/dev/null && [ "$(cut -d" " -f3 "/proc/$server/stat")" != Z ]; do
    sleep 0.1
  done
fi
printf "[ RUN      ] S.Runs\\n[       OK ] S.Runs (0 ms)\\n"
printf "'"$gtest_end"'"'
  run() {
    rm -rf "$work/test-output" "$work/server.ready"
    env "$@" sh "$source_dir/scripts/run-tests.sh" --build "$work" --test-dir "$work" \
      >"$work/run.log" 2>&1 || true
    started="$started $(cat "$work/server.pid")"
  }
  run CRASH=1
  server=$(cat "$work/server.pid")
  check "the runner's server dumps its core as it crashes, kept in test-output/, named in its log" \
    '[ -s "$work/test-output/wineserver.$server.core" ] &&
     grep -qx "wineserver crashed: its core is $work/test-output/wineserver.$server.core" \
       "$work/test-output/run-tests.server.log"'
  # A core that an earlier run left where the server works.
  echo "an earlier core" >"$(dirname "$SERVER_LOCK")/core"
  run
  check "a core that an earlier run left is kept apart, and this run does not say that it crashed" \
    'grep -qx "an earlier core" "$work/test-output/wineserver.earlier.core" &&
     ! grep -q "crashed" "$work/test-output/run-tests.server.log"'
  ;;

*)
  echo "runner_test.sh: no group $group" >&2
  exit 2
  ;;
esac
check "nothing is left in the temporary folder" '[ -z "$(ls -A "$work/tmp")" ]'
ends_well
