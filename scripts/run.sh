#!/bin/sh
# Starts the launcher under Wine with a stand-in at the spreadsheet program's path: for you to
# use, or without a display (or with --demo) as a demo with screenshots (README.md). In a 64-bit
# prefix, as on the 64-bit Windows that users have, with the stand-in under Program Files (x86);
# with --win32, in a 32-bit one, with it under Program Files.
# Usage: run.sh [--demo] [--win32]
set -eu
demo=false arch=win64
for arg in "$@"; do
  case $arg in
    --demo) demo=true ;;
    --win32) arch=win32 ;;
    *)
      echo "run.sh: unknown argument $arg" >&2
      echo "usage: run.sh [--demo] [--win32]" >&2
      exit 2
      ;;
  esac
done
cd "$(dirname "$0")/.."
. runner/wine-env.sh
sh scripts/install-deps.sh --demo
cmake --preset mingw-i686 >/dev/null
# The exe that ships, as the test tree builds and copies it.
cmake --build --preset mingw-i686 -j "$(nproc)" --target shipped_launcher window_helper
launcher=build/shipped/launcher.exe

if [ $arch = win64 ]; then
  prefix=$PWD/build/run-prefix64 programs="Program Files (x86)"
else
  prefix=$PWD/build/run-prefix programs="Program Files"
fi
sh runner/wine-prefix.sh "$prefix" $arch
target="$prefix/drive_c/$programs/Microsoft Office/Office12"
mkdir -p "$target"
cp build/tests/window_helper.exe "$target/EXCEL.EXE"

wine_env "$prefix"
# Japanese: Wine picks its user-interface fonts, and the message box's, by the locale.
export LAUNCHER_LANG=ja_JP.UTF-8
status=0
if ! $demo && [ -n "${DISPLAY:-}" ]; then
  LANG=$LAUNCHER_LANG wine_and_end_server "$launcher" || status=$?
else
  sh runner/with-display.sh -s 1280x800 sh runner/demo.sh "$launcher" build/screenshots ||
    status=$?
fi
wineserver -k 2>/dev/null || true
exit $status
