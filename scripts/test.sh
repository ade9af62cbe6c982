#!/bin/sh
# Installs what is missing, builds, and runs the tests under Wine on a virtual display: every
# test of the GCC build, or those that ctest selects with the arguments given, of the GCC build
# when the first of them starts with "-", of the preset's build when it names one.
# Usage: test.sh [PRESET] [CTEST-ARGUMENTS...]   (PRESET: mingw-i686, the default, or clang-i686)
set -eu
cd "$(dirname "$0")/.."
preset=mingw-i686
case ${1:-} in
  -*) ;;
  ?*) preset=$1 && shift ;;
esac
case $preset in
  mingw-i686) build=build ;;
  clang-i686) build=build-clang ;;
  *)
    echo "test.sh: no preset $preset (mingw-i686 or clang-i686)" >&2
    echo "usage: test.sh [PRESET] [CTEST-ARGUMENTS...]" >&2
    exit 2
    ;;
esac
# The record that the whole suite passed on the exe (runner/run-tests.sh) goes first: a build or
# a run that fails leaves none.
rm -f "$build/tested-exe.sha256"
sh scripts/install-deps.sh
cmake --preset "$preset"
# The prefixes of both trees are copies of the same templates, which hold Wine's DLLs once
# (runner/wine-prefix.sh). The templates need no build, and are made while it runs, on a display
# of their own; one that could not be made is made again by the run, which says why it failed.
LAUNCHER_WINE_TEMPLATES=$PWD/build/wine-templates
export LAUNCHER_WINE_TEMPLATES
mkdir -p "$LAUNCHER_WINE_TEMPLATES"
sh runner/with-display.sh sh -c 'for arch in win32 win64; do
  flock "$1/$arch.lock" sh runner/wine-prefix.sh --template "$1/$arch" "$arch" &
done
wait' sh "$LAUNCHER_WINE_TEMPLATES" >/dev/null 2>&1 &
templates=$!
built=0
cmake --build --preset "$preset" -j "$(nproc)" || built=$?
wait "$templates" || true
[ "$built" = 0 ] || exit "$built"
# Wine's server for the build's prefix ends with the tests, and the display after it.
sh runner/with-display.sh sh runner/run-tests.sh --build "$build" --preset "$preset" \
  -j "$(nproc)" "$@"
