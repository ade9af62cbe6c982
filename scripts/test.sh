#!/bin/sh
# Installs what is missing, builds, and runs every test under Wine on a virtual display.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake --preset mingw-i686
cmake --build --preset mingw-i686 -j "$(nproc)"
build=$PWD/build
status=0
sh scripts/with-display.sh ctest --preset mingw-i686 -j "$(nproc)" || status=$?
# Wine's server for the build's prefix ends with the tests.
WINEPREFIX="$build/wineprefix" wineserver -k 2>/dev/null || true
exit $status
