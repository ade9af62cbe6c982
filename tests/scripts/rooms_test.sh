#!/bin/sh
# Tests of the rooms (tests/rooms.cmake) in a scratch project of two rooms, with a stand-in for the
# wrapper that prints a listing: every test of a labelled room carries its labels, a suite that no
# group names and a test that the room adds itself included, and a room that builds a source into
# another room's program fails the configure.
# Usage: rooms_test.sh WORK-DIR
set -eu
. "$(dirname "$0")/../support/checks.sh"
rm -rf "$1"
mkdir -p "$1"
work=$(cd "$1" && pwd)
project=$work/project
mkdir -p "$project/labelled" "$project/plain"

# The stand-in wrapper prints the listing of a program whose suites no group names.
cat >"$work/lister" <<'SH'
#!/bin/sh
printf '%s\r\n' 'ReadsTheExe.' '  X' 'BothNewSuite.' '  Y'
SH
chmod +x "$work/lister"
printf 'MZ' >"$work/program.exe"
: >"$project/plain/plain.txt"
: >"$project/labelled/stray.txt"

cat >"$project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(rooms NONE)
enable_testing()
include("$source_dir/tests/discovery.cmake")
include("$source_dir/tests/rooms.cmake")
set(LAUNCHER_WINEPREFIX \${CMAKE_BINARY_DIR}/wineprefix)
set(LAUNCHER_WINEPREFIX64 \${CMAKE_BINARY_DIR}/wineprefix64)
add_subdirectory(plain)
add_subdirectory(labelled)
launcher_check_rooms(\${CMAKE_CURRENT_SOURCE_DIR})
CMAKE
cat >"$project/plain/CMakeLists.txt" <<'CMAKE'
launcher_room()
add_custom_target(plain_program SOURCES plain.txt)
add_test(NAME plain.Own COMMAND true)
CMAKE
cat >"$project/labelled/CMakeLists.txt.in" <<CMAKE
launcher_room(LABELS shipped-exe)
add_executable(program IMPORTED)
set_target_properties(program PROPERTIES IMPORTED_LOCATION "$work/program.exe"
                      CROSSCOMPILING_EMULATOR "$work/lister")
launcher_test_group(program reads FILTER ReadsTheExe.* COLUMNS win32 LABELS reads)
launcher_test_group(program rest FILTER *)
launcher_discover_tests(program LABELS program)
add_test(NAME labelled.Own COMMAND true)
set_tests_properties(labelled.Own PROPERTIES LABELS own)
add_test(NAME labelled.Bare COMMAND true)
@STRAY@
CMAKE
# Usage: configure [STRAY-CALL]
configure() {
  rm -rf "$work/build"
  sed "s|@STRAY@|${1:-}|" "$project/labelled/CMakeLists.txt.in" >"$project/labelled/CMakeLists.txt"
  cmake -S "$project" -B "$work/build" >"$work/configure.log" 2>&1
}

configure
(cd "$work/build" && ctest --show-only=json-v1 >"$work/tests.json" 2>"$work/ctest.err") || true
# Each test as NAME LABEL,LABEL..., sorted.
perl -MJSON::PP -0777 -ne '
  for my $t (@{decode_json($_)->{tests}}) {
    my @labels;
    for my $p (@{$t->{properties} // []}) { @labels = @{$p->{value}} if $p->{name} eq "LABELS" }
    print "$t->{name} ", join(",", sort @labels), "\n";
  }' "$work/tests.json" | sort >"$work/tests.out"
expected="BothNewSuite.Y program,shipped-exe
ReadsTheExe.X program,reads,shipped-exe
labelled.Bare shipped-exe
labelled.Own own,shipped-exe
plain.Own 
wow64.BothNewSuite.Y program,shipped-exe,wow64"
check "every test of the labelled room has its labels, and no other room's test has them" \
  '[ "$(cat "$work/tests.out")" = "$expected" ]'
[ "$(cat "$work/tests.out")" = "$expected" ] || cat "$work/tests.out" "$work/ctest.err"

status=0
configure 'target_sources(plain_program PRIVATE stray.txt)' || status=$?
check "a room that builds its source into another room's program fails the configure, naming both" \
  '[ "$status" != 0 ] && tr -s " \n" "  " <"$work/configure.log" |
     grep -q "plain_program, a program of $project/plain, is built from $project/labelled/stray.txt"'
ends_well
