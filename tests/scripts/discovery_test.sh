#!/bin/sh
# Tests of the tests' discovery (tests/discovery.cmake) in a scratch project, with a stand-in for
# the wrapper that prints a listing: each test's columns from its name, its group's name, prefix,
# environment and properties, the prefixes that the runner holds, one listing per program, and a
# group that matches no test, or a listing that fails, failing ctest.
# Usage: discovery_test.sh WORK-DIR
set -eu
. "$(dirname "$0")/../support/checks.sh"
rm -rf "$1"
mkdir -p "$1"
work=$(cd "$1" && pwd)
mkdir "$work/project"

# The stand-in wrapper: a listing prints WORK/listing (and counts itself in WORK/listings), unless
# WORK/fails is there.
cat >"$work/lister" <<'SH'
#!/bin/sh
echo "$*" >>"$WORK/listings"
[ ! -e "$WORK/fails" ] || exit 1
cat "$WORK/listing"
SH
chmod +x "$work/lister"
printf 'MZ' >"$work/program.exe"
# A listing as GoogleTest prints it under Wine, with CRLF line ends.
printf '%s\r\n' 'BothA.' '  X' 'Plain.' '  Y' 'Wow64/P.' '  Z/0  # GetParam() = 1' 'Inst/BothQ.' \
  '  W/0  # GetParam() = 2' >"$work/listing"
WORK=$work
export WORK

# The project, with its groups' calls in place of @GROUPS@.
cat >"$work/project/CMakeLists.txt.in" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(discovery NONE)
enable_testing()
include("@SOURCE@/tests/discovery.cmake")
set(LAUNCHER_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(LAUNCHER_WINEPREFIX64 ${CMAKE_BINARY_DIR}/wineprefix64)
add_executable(program IMPORTED)
set_target_properties(program PROPERTIES IMPORTED_LOCATION "@WORK@/program.exe"
                      CROSSCOMPILING_EMULATOR "@WORK@/lister")
@GROUPS@
launcher_discover_tests(program LABELS all PROPERTIES TIMEOUT 50)
launcher_write_prefixes()
CMAKE
groups='launcher_test_group(program wide FILTER Plain.* COLUMNS win32 ALSO .Wide
                    ENVIRONMENT UI_SCREEN=1680x1050)
launcher_test_group(program quiet FILTER BothA.* PREFIX quiet)
launcher_test_group(program gone FILTER Inst/* OMIT)
launcher_test_group(program rest FILTER * OWN_DISPLAY LABELS rest
                    PROPERTIES64 RESOURCE_LOCK files)'
# Usage: configure GROUP-CALLS   (' ; ' between calls on one line)
configure() {
  rm -rf "$work/build" "$work/listings"
  printf '%s\n' "$1" | sed 's/ ; /\n/g' >"$work/groups"
  sed -e "s|@SOURCE@|$source_dir|" -e "s|@WORK@|$work|g" -e "/@GROUPS@/{r $work/groups
d}" "$work/project/CMakeLists.txt.in" >"$work/project/CMakeLists.txt"
  cmake -S "$work/project" -B "$work/build" >"$work/configure.log" 2>&1
}
# Each test as NAME|ENVIRONMENT|LABELS|RESOURCE_LOCK|TIMEOUT, from ctest's JSON, sorted.
cat >"$work/tests.cmake" <<'CMAKE'
file(READ ${JSON} json)
string(JSON count LENGTH "${json}" tests)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" tests ${i} name)
  set(values "")
  foreach(property ENVIRONMENT LABELS RESOURCE_LOCK TIMEOUT)
    set(value "")
    string(JSON properties LENGTH "${json}" tests ${i} properties)
    math(EXPR end "${properties} - 1")
    foreach(j RANGE ${end})
      string(JSON key GET "${json}" tests ${i} properties ${j} name)
      if(key STREQUAL property)
        string(JSON type TYPE "${json}" tests ${i} properties ${j} value)
        if(type STREQUAL ARRAY)
          string(JSON n LENGTH "${json}" tests ${i} properties ${j} value)
          math(EXPR n "${n} - 1")
          foreach(k RANGE ${n})
            string(JSON item GET "${json}" tests ${i} properties ${j} value ${k})
            list(APPEND value "${item}")
          endforeach()
          list(SORT value)
        else()
          string(JSON value GET "${json}" tests ${i} properties ${j} value)
        endif()
      endif()
    endforeach()
    string(REPLACE ";" "," value "${value}")
    string(APPEND values "|${value}")
  endforeach()
  message("${name}${values}")
endforeach()
CMAKE
tests() {
  (cd "$work/build" && ctest --show-only=json-v1 >"$work/tests.json" 2>"$work/ctest.err") &&
    cmake -DJSON="$work/tests.json" -P "$work/tests.cmake" 2>&1 | sort
}

configure "$groups"
tests >"$work/tests.out" || true
b=$work/build
expected="BothA.X|LAUNCHER_TEST_NAME=BothA.X,WINE_RUN_ARCH=win32,WINE_RUN_PREFIX=$b/wineprefix-quiet|all|$b/wineprefix-quiet|50.0
Plain.Y.Wide|LAUNCHER_TEST_NAME=Plain.Y.Wide,UI_SCREEN=1680x1050,WINE_RUN_ARCH=win32,WINE_RUN_PREFIX=$b/wineprefix|all||50.0
Plain.Y|LAUNCHER_TEST_NAME=Plain.Y,WINE_RUN_ARCH=win32,WINE_RUN_DISPLAY=own,WINE_RUN_PREFIX=$b/wineprefix|all,rest||50.0
wow64.BothA.X|LAUNCHER_TEST_NAME=wow64.BothA.X,WINE_RUN_ARCH=win64,WINE_RUN_PREFIX=$b/wineprefix64-quiet|all,wow64|$b/wineprefix64-quiet|50.0
wow64.Wow64/P.Z/0|LAUNCHER_TEST_NAME=wow64.Wow64/P.Z/0,WINE_RUN_ARCH=win64,WINE_RUN_DISPLAY=own,WINE_RUN_PREFIX=$b/wineprefix64|all,rest,wow64|files|50.0"
check "each test in its name's columns, with its group's name, prefix, environment, properties" \
  '[ "$(cat "$work/tests.out")" = "$expected" ]'
[ "$(cat "$work/tests.out")" = "$expected" ] || cat "$work/tests.out" "$work/ctest.err"
check "the runner's prefixes: the columns' and the groups' own" \
  '[ "$(cat "$b/wine-prefixes")" = "win32 hold $b/wineprefix
win64 hold $b/wineprefix64
win32 hold $b/wineprefix-quiet
win64 hold $b/wineprefix64-quiet" ]'
(cd "$b" && ctest -N >/dev/null 2>&1)
check "the program is listed once, and not again while it is not built anew" \
  '[ "$(cat "$work/listings")" = "$work/program.exe --gtest_list_tests" ]'
sleep 1
touch "$work/program.exe"
(cd "$b" && ctest -N >/dev/null 2>&1)
check "a program built anew is listed anew" '[ "$(wc -l <"$work/listings")" = 2 ]'

# A group that matches no test of a column that it runs in fails the run, naming the group.
# groups | the column that the group misses
while IFS='|' read -r calls column; do
  configure "$calls"
  status=0
  (cd "$b" && ctest -N >"$work/out" 2>&1) || status=$?
  # CMake folds the message's lines.
  check "a group that matches no test of the column $column fails ctest: $calls" \
    '[ "$status" != 0 ] && tr -s " \n" "  " <"$work/out" |
       grep -q "group none ([^)]*) holds no test of the column $column"'
done <<'CASES'
launcher_test_group(program none FILTER Nothing.*) ; launcher_test_group(program rest FILTER *)|win32
launcher_test_group(program none FILTER Plain.*) ; launcher_test_group(program rest FILTER *)|win64
launcher_test_group(program rest FILTER *) ; launcher_test_group(program none FILTER *)|win32
CASES

# A listing that fails, or lists no test, fails the run.
configure "$groups"
touch "$work/fails"
status=0
(cd "$b" && ctest -N >"$work/out" 2>&1) || status=$?
check "a listing that fails fails ctest" \
  '[ "$status" != 0 ] && grep -q "listing of program failed" "$work/out"'
rm -f "$work/fails" "$b/program.listing"
printf '\r\n' >"$work/listing"
status=0
(cd "$b" && ctest -N >"$work/out" 2>&1) || status=$?
check "a listing of no test fails ctest" '[ "$status" != 0 ] && grep -q "holds no test" "$work/out"'
ends_well
