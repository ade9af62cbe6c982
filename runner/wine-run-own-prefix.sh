#!/bin/sh
# Runs a test program through the Wine wrapper (build/wine-run) in a Wine prefix of its own, made
# on first use: the planted-DLL test's, since that test sets the prefix's DLL overrides. That
# prefix's Wine server ends with the test.
# Usage: wine-run-own-prefix.sh PREFIX WINE-RUN TEST-PROGRAM [ARGUMENTS...]
set -eu
prefix=$1 wine_run=$2
shift 2
trap 'WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true' EXIT
WINE_RUN_PREFIX=$prefix "$wine_run" --gtest "$@"
