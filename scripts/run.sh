#!/bin/sh
# Starts the launcher under Wine with a stand-in at the spreadsheet program's path: for you to
# use, or without a display (or with --demo) as a demo with screenshots (README.md).
# Usage: run.sh [--demo]
set -eu
cd "$(dirname "$0")/.."
. scripts/wine-env.sh
sh scripts/install-deps.sh --demo
cmake --preset mingw-i686 >/dev/null
# The exe that ships, as the test tree builds and copies it.
cmake --build --preset mingw-i686 -j "$(nproc)" --target shipped_launcher window_helper
launcher=build/shipped/launcher.exe

prefix=$PWD/build/run-prefix
sh scripts/wine-prefix.sh "$prefix"
target="$prefix/drive_c/Program Files/Microsoft Office/Office12"
mkdir -p "$target"
cp build/tests/window_helper.exe "$target/EXCEL.EXE"

wine_env "$prefix"
# Japanese: Wine picks its user-interface fonts, and the message box's, by the locale.
export LAUNCHER_LANG=ja_JP.UTF-8
status=0
if [ "${1:-}" != "--demo" ] && [ -n "${DISPLAY:-}" ]; then
  LANG=$LAUNCHER_LANG wine_and_end_server "$launcher" || status=$?
else
  sh scripts/with-display.sh -s 1280x800 sh scripts/demo.sh "$launcher" build/screenshots ||
    status=$?
fi
wineserver -k 2>/dev/null || true
exit $status
