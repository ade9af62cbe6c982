#!/bin/sh
# Installs what is missing, builds, and runs the tests under Wine on a virtual display: every
# test of the GCC build, or, with a preset named, that build's tests that ctest selects with the
# further arguments given.
# Usage: test.sh [PRESET [CTEST-ARGUMENTS...]]   (PRESET: mingw-i686, the default, or clang-i686)
set -eu
cd "$(dirname "$0")/.."
preset=${1:-mingw-i686}
if [ $# -gt 0 ]; then shift; fi
case $preset in
  mingw-i686) build=build ;;
  clang-i686) build=build-clang ;;
  *)
    echo "test.sh: no preset $preset (mingw-i686 or clang-i686)" >&2
    echo "usage: test.sh [PRESET [CTEST-ARGUMENTS...]]" >&2
    exit 2
    ;;
esac
sh scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
# Wine's server for the build's prefix ends with the tests, and the display after it.
sh runner/with-display.sh sh runner/run-tests.sh --build "$build" --preset "$preset" \
  -j "$(nproc)" "$@"
