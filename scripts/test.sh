#!/bin/sh
# Installs what is missing, builds, and runs every test under Wine on a virtual display.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake --preset mingw-i686
cmake --build --preset mingw-i686 -j "$(nproc)"
# Wine's server for the build's prefix ends with the tests, and the display after it.
sh scripts/with-display.sh sh scripts/run-tests.sh --preset mingw-i686 -j "$(nproc)"
