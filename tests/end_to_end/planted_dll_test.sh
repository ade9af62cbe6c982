#!/bin/sh
# Runs the planted-DLL test program in a Wine prefix of its own, made on first use, since the
# test sets that prefix's DLL overrides; that prefix's Wine server ends with the test.
# Usage: planted_dll_test.sh PREFIX WINE-RUN TEST-PROGRAM [ARGUMENTS...]
set -eu
prefix=$1 wine_run=$2
shift 2
trap 'WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true' EXIT
WINE_RUN_PREFIX=$prefix "$wine_run" --gtest "$@"
